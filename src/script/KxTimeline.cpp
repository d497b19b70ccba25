// Script functions of the timeline and the clock.
#include <array>
#include <string>

#include "platform/Error.h"
#include "script/ControllerSpec.h"
#include "script/MethodTable.h"
#include "timeline/Clock.h"
#include "timeline/CreateCommand.h"
#include "timeline/Timeline.h"

namespace kes {
namespace {

// The number of arguments, taken from the table at compile time. The parser format, the keyword
// list and the arrays in CreateCommandFunction are all sized by it, so index i means the same
// argument in each of them.
constexpr size_t kArgCount = kCreateCommandArgs.size();

// The parser's format letter for a kind. It also decides which member of Slot the parser writes,
// so a change here must go together with that union and with the switch that reads it back.
constexpr char FormatLetter(ArgKind kind) {
  switch (kind) {
    case ArgKind::Int:
      return 'i';
    case ArgKind::Float:
      return 'f';
    case ArgKind::String:
      return 's';
    case ArgKind::Controller:
      return 'O';
  }
  // Reached only for a value outside the enumerators; it gives every path a result.
  return 'O';
}

// Returns kArgCount when no keyword matches, which is one past the last valid index. Callers have
// to compare the result with kArgCount before they use it, as the static_assert below does at
// compile time.
constexpr size_t IndexOf(std::string_view keyword) {
  for (size_t i = 0; i < kArgCount; ++i) {
    if (kCreateCommandArgs[i].keyword == keyword) return i;
  }
  return kArgCount;
}

constexpr size_t kCtrl = IndexOf("ctrl");
constexpr size_t kScaleCtrl = IndexOf("scale_ctrl");
// The order matters as well as the presence: the parser stores values in table order, so
// scale_ctrl is written after ctrl when both share a slot.
static_assert(kCtrl < kArgCount && kScaleCtrl < kArgCount && kCtrl < kScaleCtrl);

// "s|isi...:CreateCommand": the first argument required, the rest optional.
const std::string& CreateCommandFormat() {
  // Built on first use and kept for the whole run. The registration table below asks for it during
  // static initialisation and keeps the pointer from c_str(), so the string must not change
  // afterwards.
  static const std::string format = [] {
    std::string f;
    for (size_t i = 0; i < kArgCount; ++i) {
      // The bar goes in before the second letter, so only argument 0 is required: kinds String,
      // Int, String start the format as "s|is".
      if (i == 1) f += '|';
      f += FormatLetter(kCreateCommandArgs[i].kind);
    }
    return f + ":CreateCommand";
  }();
  return format;
}

// The keyword list with the names the interpreter reports.
char** CreateCommandKeywords() {
  // Has to outlive the call, because the pointers in keywords lead into these strings. Copying
  // each keyword also gives it the terminating null that a string_view does not promise.
  static std::array<std::string, kArgCount> names = [] {
    std::array<std::string, kArgCount> n;
    for (size_t i = 0; i < kArgCount; ++i) n[i] = std::string(kCreateCommandArgs[i].keyword);
    return n;
  }();
  static std::array<char*, kArgCount + 1> keywords = [] {
    // One entry more than there are names; the value-initialised last one stays null and ends the
    // list for the parser.
    std::array<char*, kArgCount + 1> k{};
    for (size_t i = 0; i < kArgCount; ++i) k[i] = names[i].data();
    return k;
  }();
  return keywords.data();
}

// Turns a controller specification into its saved text, the form in which SetCommandArg receives
// it. The controller itself is temporary and is freed on return; a null one gives an empty string.
std::string ControllerText(PyObject* spec) {
  const std::unique_ptr<Controller1DBase> controller = ReadControllerSpec(spec);
  return controller ? controller->SaveText() : std::string();
}

PyObject* CreateCommandFunction(PyObject*, PyObject* args, PyObject* kwargs) {
  union Slot {
    int i;
    float f;
    const char* s;
    PyObject* o;
  };
  // Zeroed, and the parser leaves the slot of an omitted argument alone. A slot holding 0
  // therefore does not show whether the script passed 0 or nothing, which is why the array given
  // exists.
  std::array<Slot, kArgCount> slots{};
  std::array<void*, kArgCount> p;
  for (size_t i = 0; i < kArgCount; ++i) p[i] = &slots[i];
  p[kScaleCtrl] = p[kCtrl];  // one slot; the later keyword wins
  // The call below spells out p[0] to p[31] by hand. A new row in the argument table stops the
  // build here until the call is extended to match.
  static_assert(kArgCount == 32);
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, CreateCommandFormat().c_str(), CreateCommandKeywords(), p[0],
                                   p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11], p[12],
                                   p[13], p[14], p[15], p[16], p[17], p[18], p[19], p[20], p[21], p[22], p[23],
                                   p[24], p[25], p[26], p[27], p[28], p[29], p[30], p[31]))
    return nullptr;

  // Positional arguments fill the table from the front: with two of them, indices 0 and 1 count as
  // given, and later ones only if their keyword is in kwargs.
  const Py_ssize_t positional = PyTuple_GET_SIZE(args);
  std::array<bool, kArgCount> given{};
  for (size_t i = 0; i < kArgCount; ++i) {
    given[i] = static_cast<Py_ssize_t>(i) < positional ||
               (kwargs && PyDict_GetItemString(kwargs, CreateCommandKeywords()[i]) != nullptr);
  }
  // Either keyword filled the slot of ctrl, so the value is passed on once, under ctrl. The slot
  // of scale_ctrl is never written; were its flag left set, the loop below would read a null
  // object from it.
  given[kCtrl] = given[kCtrl] || given[kScaleCtrl];
  given[kScaleCtrl] = false;

  CommandArgs a;
  for (size_t i = 0; i < kArgCount; ++i) {
    // Omitted arguments are not set at all, so CommandArgs keeps its own state for them instead of
    // receiving a zero.
    if (!given[i]) continue;
    const ArgSpec& spec = kCreateCommandArgs[i];
    ArgValue value;
    switch (spec.kind) {
      case ArgKind::Int:
        value = static_cast<int32_t>(slots[i].i);
        break;
      case ArgKind::Float:
        value = slots[i].f;
        break;
      case ArgKind::String:
        // The parser's pointer leads into the Python string object, so the text is copied here.
        value = std::string(slots[i].s);
        break;
      case ArgKind::Controller:
        value = ControllerText(slots[i].o);
        break;
    }
    SetCommandArg(a, spec.keyword, value);
  }
  // Exceptions from here, from SetCommandArg or from ControllerText pass through to the guard in
  // MethodTable.cpp, which raises engine errors as the TypeError named in the registration below.
  CreateCommand(a);
  Py_RETURN_NONE;
}

// Used both by the parser and by the registration, so the reference shows the format that is
// really applied. The constants below work the same way.
constexpr const char* kCancelCommands = "s:CancelCommands";
PyObject* CancelCommands(PyObject*, PyObject* args) {
  const char* mark;
  if (!PyArg_ParseTuple(args, kCancelCommands, &mark)) return nullptr;
  // The pointer mark belongs to the string in args, which stays alive for the length of the call.
  TheTimeline().CancelByMark(mark);
  Py_RETURN_NONE;
}

constexpr const char* kReleaseOldCommands = ":ReleaseOldCommands";
PyObject* ReleaseOldCommands(PyObject*, PyObject* args) {
  if (!ParseNoArguments(args, kReleaseOldCommands)) return nullptr;
  // The limit is the current frame time, not a value from the script.
  TheTimeline().ReleaseOld(frameTime);
  Py_RETURN_NONE;
}

constexpr const char* kClearChannels = ":ClearChannels";
PyObject* ClearChannels(PyObject*, PyObject* args) {
  if (!ParseNoArguments(args, kClearChannels)) return nullptr;
  TheTimeline().ClearChannels();
  Py_RETURN_NONE;
}

constexpr const char* kClearChannel = "i:ClearChannel";
PyObject* ClearChannel(PyObject*, PyObject* args) {
  int channel;
  // The parser refuses a value that does not fit an int; any other is handed to the timeline as it
  // is.
  if (!PyArg_ParseTuple(args, kClearChannel, &channel)) return nullptr;
  TheTimeline().ClearChannel(channel);
  Py_RETURN_NONE;
}

constexpr const char* kGetFrameTime = ":GetFrameTime";
PyObject* GetFrameTime(PyObject*, PyObject* args) {
  if (!ParseNoArguments(args, kGetFrameTime)) return nullptr;
  return PyLong_FromLong(frameTime);
}

constexpr const char* kGetCommandCount = ":GetCommandCount";
PyObject* GetCommandCount(PyObject*, PyObject* args) {
  if (!ParseNoArguments(args, kGetCommandCount)) return nullptr;
  return PyLong_FromSize_t(TheTimeline().CommandCount());
}

constexpr const char* kPause = "i:Pause";
PyObject* Pause(PyObject*, PyObject* args) {
  int pause;
  if (!PyArg_ParseTuple(args, kPause, &pause)) return nullptr;
  Clock& clock = TheClock();
  // The clock offers a toggle, so it is flipped only when the wanted state differs from the
  // present one. Pause(5) on a paused clock compares true with true and does nothing; Pause(0) on
  // it compares false with true and toggles.
  if ((pause != 0) != clock.IsPaused()) clock.TogglePause();
  Py_RETURN_NONE;
}

constexpr const char* kTimeline = "Timeline and clock";

// Constructing these objects during static initialisation puts the entries on the list in
// MethodTable.cpp; nothing reads the array itself. The list copies the structures but not their
// texts, so every string given here must last for the whole run. CreateCommandFunction takes
// keywords and is cast to the plain function type; METH_KEYWORDS tells the guard to cast it back
// before the call.
const RegisterScriptFunction registered[] = {
    RegisterScriptFunction({"CreateCommand", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(CreateCommandFunction)),
                            METH_VARARGS | METH_KEYWORDS, kTimeline, CreateCommandFormat().c_str(),
                            "command, then optionally, by position or keyword: time, effect, channel, target, enable, "
                            "script, time_base, duration, scene, camera, src_target, aux_target, deform_effect, "
                            "width, max_amplitude, ctrl, time_period, space_period, x_shift, y_shift, color, blend, "
                            "stencilop, texture, density, scale_ctrl, x_ctrl, y_ctrl, rotation_ctrl, mark, "
                            "multiplier. Builds a timeline command and inserts it at its time.",
                            "None",
                            "TypeError with the first failing check: \"'channel' required\", \"'target' required\", "
                            "\"'script' required\", \"'effect' required\", \"'duration' required\", \"'scene' "
                            "required\", \"Valid '<argument>' required\", \"Unrecognized command\"; a controller "
                            "specification's message; the effect's own message when it cannot be created. "
                            "Nothing is inserted then.", &PyExc_TypeError}),
    RegisterScriptFunction({"CancelCommands", CancelCommands, METH_VARARGS, kTimeline, kCancelCommands,
                            "mark (string): cancels every command with this mark", "None", "none"}),
    RegisterScriptFunction({"ReleaseOldCommands", ReleaseOldCommands, METH_VARARGS, kTimeline, kReleaseOldCommands,
                            "none: cancels every command older than the frame time", "None", "none"}),
    RegisterScriptFunction({"ClearChannels", ClearChannels, METH_VARARGS, kTimeline, kClearChannels,
                            "none: every channel becomes inactive and enabled; clearing of render targets 0..4 "
                            "is enabled",
                            "None", "none"}),
    RegisterScriptFunction({"ClearChannel", ClearChannel, METH_VARARGS, kTimeline, kClearChannel,
                            "channel (integer): that channel becomes inactive and enabled; a channel outside the "
                            "table is ignored",
                            "None", "none"}),
    RegisterScriptFunction({"GetFrameTime", GetFrameTime, METH_VARARGS, kTimeline, kGetFrameTime, "none",
                            "integer: the frame time in ms", "none"}),
    RegisterScriptFunction({"GetCommandCount", GetCommandCount, METH_VARARGS, kTimeline, kGetCommandCount, "none",
                            "integer: the commands in the timeline, run or waiting, cancelled ones until they are "
                            "deleted at the next frame",
                            "none"}),
    RegisterScriptFunction({"Pause", Pause, METH_VARARGS, kTimeline, kPause,
                            "pause (integer): non-zero pauses the clock, 0 resumes it; pausing a paused clock or "
                            "resuming a running one does nothing",
                            "None", "none"}),
};

}  // namespace
}  // namespace kes
