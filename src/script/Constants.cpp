/*
 * Builds one flat table of named integers for scripts and hands it out as a read-only span. The
 * keyboard rows are fixed at compile time and copied in first; BuildTable then appends the other
 * groups in the order of its calls. ScriptConstants runs that build on its first call and keeps
 * the result for the rest of the program. The numbers are a contract with the C++ code that
 * receives them from scripts, so a value changed here has to change there too.
 */
#include "script/Constants.h"

#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

namespace kes {
namespace {

// Shared by the key rows as their group label. The table keeps the pointer itself, which is fine
// for a literal with static lifetime.
constexpr const char* kKeys = "Keyboard keys";

// Key codes of the keyboard device, primary names only.
constexpr ScriptConstant kKeyTable[] = {
    {"DIK_ESCAPE", 0x01, kKeys},      {"DIK_1", 0x02, kKeys},
    {"DIK_2", 0x03, kKeys},           {"DIK_3", 0x04, kKeys},
    {"DIK_4", 0x05, kKeys},           {"DIK_5", 0x06, kKeys},
    {"DIK_6", 0x07, kKeys},           {"DIK_7", 0x08, kKeys},
    {"DIK_8", 0x09, kKeys},           {"DIK_9", 0x0A, kKeys},
    {"DIK_0", 0x0B, kKeys},           {"DIK_MINUS", 0x0C, kKeys},
    {"DIK_EQUALS", 0x0D, kKeys},      {"DIK_BACK", 0x0E, kKeys},
    {"DIK_TAB", 0x0F, kKeys},         {"DIK_Q", 0x10, kKeys},
    {"DIK_W", 0x11, kKeys},           {"DIK_E", 0x12, kKeys},
    {"DIK_R", 0x13, kKeys},           {"DIK_T", 0x14, kKeys},
    {"DIK_Y", 0x15, kKeys},           {"DIK_U", 0x16, kKeys},
    {"DIK_I", 0x17, kKeys},           {"DIK_O", 0x18, kKeys},
    {"DIK_P", 0x19, kKeys},           {"DIK_LBRACKET", 0x1A, kKeys},
    {"DIK_RBRACKET", 0x1B, kKeys},    {"DIK_RETURN", 0x1C, kKeys},
    {"DIK_LCONTROL", 0x1D, kKeys},    {"DIK_A", 0x1E, kKeys},
    {"DIK_S", 0x1F, kKeys},           {"DIK_D", 0x20, kKeys},
    {"DIK_F", 0x21, kKeys},           {"DIK_G", 0x22, kKeys},
    {"DIK_H", 0x23, kKeys},           {"DIK_J", 0x24, kKeys},
    {"DIK_K", 0x25, kKeys},           {"DIK_L", 0x26, kKeys},
    {"DIK_SEMICOLON", 0x27, kKeys},   {"DIK_APOSTROPHE", 0x28, kKeys},
    {"DIK_GRAVE", 0x29, kKeys},       {"DIK_LSHIFT", 0x2A, kKeys},
    {"DIK_BACKSLASH", 0x2B, kKeys},   {"DIK_Z", 0x2C, kKeys},
    {"DIK_X", 0x2D, kKeys},           {"DIK_C", 0x2E, kKeys},
    {"DIK_V", 0x2F, kKeys},           {"DIK_B", 0x30, kKeys},
    {"DIK_N", 0x31, kKeys},           {"DIK_M", 0x32, kKeys},
    {"DIK_COMMA", 0x33, kKeys},       {"DIK_PERIOD", 0x34, kKeys},
    {"DIK_SLASH", 0x35, kKeys},       {"DIK_RSHIFT", 0x36, kKeys},
    {"DIK_MULTIPLY", 0x37, kKeys},    {"DIK_LMENU", 0x38, kKeys},
    {"DIK_SPACE", 0x39, kKeys},       {"DIK_CAPITAL", 0x3A, kKeys},
    {"DIK_F1", 0x3B, kKeys},          {"DIK_F2", 0x3C, kKeys},
    {"DIK_F3", 0x3D, kKeys},          {"DIK_F4", 0x3E, kKeys},
    {"DIK_F5", 0x3F, kKeys},          {"DIK_F6", 0x40, kKeys},
    {"DIK_F7", 0x41, kKeys},          {"DIK_F8", 0x42, kKeys},
    {"DIK_F9", 0x43, kKeys},          {"DIK_F10", 0x44, kKeys},
    {"DIK_NUMLOCK", 0x45, kKeys},     {"DIK_SCROLL", 0x46, kKeys},
    {"DIK_NUMPAD7", 0x47, kKeys},     {"DIK_NUMPAD8", 0x48, kKeys},
    {"DIK_NUMPAD9", 0x49, kKeys},     {"DIK_SUBTRACT", 0x4A, kKeys},
    {"DIK_NUMPAD4", 0x4B, kKeys},     {"DIK_NUMPAD5", 0x4C, kKeys},
    {"DIK_NUMPAD6", 0x4D, kKeys},     {"DIK_ADD", 0x4E, kKeys},
    {"DIK_NUMPAD1", 0x4F, kKeys},     {"DIK_NUMPAD2", 0x50, kKeys},
    {"DIK_NUMPAD3", 0x51, kKeys},     {"DIK_NUMPAD0", 0x52, kKeys},
    {"DIK_DECIMAL", 0x53, kKeys},     {"DIK_OEM_102", 0x56, kKeys},
    {"DIK_F11", 0x57, kKeys},         {"DIK_F12", 0x58, kKeys},
    {"DIK_F13", 0x64, kKeys},         {"DIK_F14", 0x65, kKeys},
    {"DIK_F15", 0x66, kKeys},         {"DIK_KANA", 0x70, kKeys},
    {"DIK_ABNT_C1", 0x73, kKeys},     {"DIK_CONVERT", 0x79, kKeys},
    {"DIK_NOCONVERT", 0x7B, kKeys},   {"DIK_YEN", 0x7D, kKeys},
    {"DIK_ABNT_C2", 0x7E, kKeys},     {"DIK_NUMPADEQUALS", 0x8D, kKeys},
    {"DIK_PREVTRACK", 0x90, kKeys},   {"DIK_AT", 0x91, kKeys},
    {"DIK_COLON", 0x92, kKeys},       {"DIK_UNDERLINE", 0x93, kKeys},
    {"DIK_KANJI", 0x94, kKeys},       {"DIK_STOP", 0x95, kKeys},
    {"DIK_AX", 0x96, kKeys},          {"DIK_UNLABELED", 0x97, kKeys},
    {"DIK_NEXTTRACK", 0x99, kKeys},   {"DIK_NUMPADENTER", 0x9C, kKeys},
    {"DIK_RCONTROL", 0x9D, kKeys},    {"DIK_MUTE", 0xA0, kKeys},
    {"DIK_CALCULATOR", 0xA1, kKeys},  {"DIK_PLAYPAUSE", 0xA2, kKeys},
    {"DIK_MEDIASTOP", 0xA4, kKeys},   {"DIK_VOLUMEDOWN", 0xAE, kKeys},
    {"DIK_VOLUMEUP", 0xB0, kKeys},    {"DIK_WEBHOME", 0xB2, kKeys},
    {"DIK_NUMPADCOMMA", 0xB3, kKeys}, {"DIK_DIVIDE", 0xB5, kKeys},
    {"DIK_SYSRQ", 0xB7, kKeys},       {"DIK_RMENU", 0xB8, kKeys},
    {"DIK_PAUSE", 0xC5, kKeys},       {"DIK_HOME", 0xC7, kKeys},
    {"DIK_UP", 0xC8, kKeys},          {"DIK_PRIOR", 0xC9, kKeys},
    {"DIK_LEFT", 0xCB, kKeys},        {"DIK_RIGHT", 0xCD, kKeys},
    {"DIK_END", 0xCF, kKeys},         {"DIK_DOWN", 0xD0, kKeys},
    {"DIK_NEXT", 0xD1, kKeys},        {"DIK_INSERT", 0xD2, kKeys},
    {"DIK_DELETE", 0xD3, kKeys},      {"DIK_LWIN", 0xDB, kKeys},
    {"DIK_RWIN", 0xDC, kKeys},        {"DIK_APPS", 0xDD, kKeys},
    {"DIK_POWER", 0xDE, kKeys},       {"DIK_SLEEP", 0xDF, kKeys},
    {"DIK_WAKE", 0xE3, kKeys},        {"DIK_WEBSEARCH", 0xE5, kKeys},
    {"DIK_WEBFAVORITES", 0xE6, kKeys}, {"DIK_WEBREFRESH", 0xE7, kKeys},
    {"DIK_WEBSTOP", 0xE8, kKeys},     {"DIK_WEBFORWARD", 0xE9, kKeys},
    {"DIK_WEBBACK", 0xEA, kKeys},     {"DIK_MYCOMPUTER", 0xEB, kKeys},
    {"DIK_MAIL", 0xEC, kKeys},        {"DIK_MEDIASELECT", 0xED, kKeys},
};
// Ties the count published in the header to the rows above: adding or removing a key without
// changing kKeyConstantCount stops the build. Code that takes the first kKeyConstantCount entries
// as the keys depends on this and on the keys being copied in first.
static_assert(std::size(kKeyTable) == kKeyConstantCount);

// SDL reports mouse buttons after the desktop's own button mapping, so the primary button
// always arrives as button 0: the buttons are never swapped from the engine's point of view.
bool MouseButtonsSwapped() { return false; }

// The order of the steps below is the order of the finished table, so a new group belongs after
// the keys. Names are not checked for duplicates here; they share one script module, which is why
// similar entries differ by prefix, such as ADD and STENCIL_ADD.
std::vector<ScriptConstant> BuildTable() {
  std::vector<ScriptConstant> t(std::begin(kKeyTable), std::end(kKeyTable));
  // Appends the entries with name as their group. The braced list lives only until the call ends,
  // but its pairs are copied into t; just the character pointers are kept, so names and group
  // titles must be string literals or live as long as the table.
  const auto group = [&t](const char* name, std::initializer_list<std::pair<const char*, uint32_t>> entries) {
    for (const auto& [n, v] : entries) t.push_back({n, v, name});
  };
  // Asked once, so that both button rows below agree: either both are exchanged or neither is.
  const bool swapped = MouseButtonsSwapped();
  // Mouse values start at 256, above the largest key code in the table (0xED, which is 237), so a
  // single integer can name a key or a mouse input without the two ranges meeting.
  group("Mouse axes", {{"DIMOFS_X", 256}, {"DIMOFS_Y", 260}, {"DIMOFS_Z", 264}});
  // With swapped false, DIMOFS_BUTTON0 is 268 and DIMOFS_BUTTON1 is 269; true would exchange just
  // these two. Buttons 2 to 7 follow as 270 to 275.
  group("Mouse buttons", {{"DIMOFS_BUTTON0", swapped ? 269u : 268u},
                          {"DIMOFS_BUTTON1", swapped ? 268u : 269u},
                          {"DIMOFS_BUTTON2", 270},
                          {"DIMOFS_BUTTON3", 271},
                          {"DIMOFS_BUTTON4", 272},
                          {"DIMOFS_BUTTON5", 273},
                          {"DIMOFS_BUTTON6", 274},
                          {"DIMOFS_BUTTON7", 275}});
  // From here on the groups reuse small numbers: 0 is LOOP as well as TRANSLATION, BEZIER and
  // X_AXIS. A value therefore has a meaning only together with its group, and a name cannot be
  // found from the value alone.
  group("Controller loop modes", {{"LOOP", 0}, {"STOP", 1}, {"FOREVER", 2}});
  // These equal kTranslation, kRotation, kScale and kLightColor in KxControllers.cpp. CreateCtrl
  // accepts the run 0 to 2, while GetCtrl takes 50 as well.
  group("Controller targets", {{"TRANSLATION", 0}, {"ROTATION", 1}, {"SCALE", 2}, {"LIGHT_COLOR", 50}});
  // The key readers test a key's type against the range from BEZIER to HERMITE and turn a number
  // outside it into HERMITE, so these four have to stay consecutive and match the C++ names.
  group("Key interpolation", {{"BEZIER", 0}, {"STEP", 1}, {"LINEAR", 2}, {"HERMITE", 3}});
  // SetSubCtrl takes these as its axis argument and refuses anything outside 0 to 2.
  group("Axes", {{"X_AXIS", 0}, {"Y_AXIS", 1}, {"Z_AXIS", 2}});
  group("Deformation kinds", {{"XYWAVE", 0}, {"RADIALWAVE", 1}, {"SWIRL", 2}, {"LENS", 3}});
  group("Blend modes", {{"NOBLEND", 0},
                        {"ADD", 1},
                        {"BLEND", 2},
                        {"SUBTRACT", 3},
                        {"INVERT", 4},
                        {"ADDSMOOTH", 5},
                        {"MODULATE", 6}});
  group("Stencil modes", {{"STENCIL_OFF", 0},
                          {"STENCIL_USE_POSITIVE", 1},
                          {"STENCIL_USE_NEGATIVE", 2},
                          {"STENCIL_ADD", 3},
                          {"STENCIL_SUBTRACT", 4},
                          {"STENCIL_XOR", 5}});
  // The first item of a controller specification. ReadControllerSpec builds 0 to 2 itself and
  // passes 3 to 5 to the palette hooks, so the numbers must match the cases of its switch.
  group("Controller kinds", {{"CTRL_KEYFRAMED", 0},
                             {"CTRL_DECAY", 1},
                             {"CTRL_RANDOM", 2},
                             {"CTRL_PALETTEXFORM", 3},
                             {"CTRL_PALETTEXFORM_DECAY", 4},
                             {"CTRL_PALETTEXFORM_SIN", 5}});
  group("Collision results", {{"PASS_THRU", 0}, {"COLLIDE", 1}, {"PRESERVE_ENERGY", 2}});
  group("Mouse events", {{"MOUSE_IN", 0}, {"MOUSE_OUT", 1}, {"MOUSE_DOWN", 2}, {"MOUSE_UP", 3}});
  return t;
}

}  // namespace

// The span refers to the static vector, which is not changed after it is built, so callers may
// keep the span and the name pointers in it while the program runs.
std::span<const ScriptConstant> ScriptConstants() {
  // A function-local static is initialised exactly once, even when several threads make the first
  // call together.
  static const std::vector<ScriptConstant> table = BuildTable();
  return table;
}

}  // namespace kes
