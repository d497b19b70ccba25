// The keyboard and mouse devices: key codes of SDL scan codes, records from SDL events, and
// the device states (acquire, focus loss, buffer limits).
#include <gtest/gtest.h>

#include <SDL.h>

#include <set>
#include <vector>

#include "platform/InputDevice.h"
#include "script/Constants.h"

namespace kes {
namespace {

// Checks the way from SDL events to the records a device hands out. The key code tests compare the
// scan code mapping with the script constants and with a table of known keys. The device tests
// build SDL events with small helpers, feed or inject them, and read offset and data pairs back
// through GetDeviceData. A device needs its data format before Acquire, and its buffer size too,
// as the size cannot be changed while it is acquired. The input focus is shared by the devices, so
// the fixture restores it after a test.
TEST(KeyCodes, ScanCodesGiveKeysOfTheCodeSetAndReachAllButTheKeysSdlNeverReports) {
  std::set<uint32_t> keys;
  for (size_t i = 0; i < kKeyConstantCount; ++i) keys.insert(ScriptConstants()[i].value);
  ASSERT_EQ(keys.size(), 144u);
  std::set<uint32_t> reached;
  for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc) {
    const uint32_t code = KeyCodeFromScancode(sc);
    if (!code) continue;
    EXPECT_TRUE(keys.count(code)) << "scan code " << sc << " gives 0x" << std::hex << code;
    reached.insert(code);
  }
  std::set<uint32_t> missing;
  for (uint32_t k : keys)
    if (!reached.count(k)) missing.insert(k);
  EXPECT_EQ(missing, (std::set<uint32_t>{0x91, 0x92, 0x93, 0x96, 0x97, 0xE3}));
}

// A table of fixed pairs, which would catch two codes being swapped; a comparison of sets cannot
// see that.
TEST(KeyCodes, KnownKeys) {
  const struct {
    SDL_Scancode scancode;
    uint8_t code;
  } cases[] = {
      {SDL_SCANCODE_ESCAPE, 0x01},   {SDL_SCANCODE_0, 0x0B},        {SDL_SCANCODE_BACKSPACE, 0x0E},
      {SDL_SCANCODE_Q, 0x10},        {SDL_SCANCODE_P, 0x19},        {SDL_SCANCODE_RETURN, 0x1C},
      {SDL_SCANCODE_A, 0x1E},        {SDL_SCANCODE_L, 0x26},        {SDL_SCANCODE_GRAVE, 0x29},
      {SDL_SCANCODE_Z, 0x2C},        {SDL_SCANCODE_M, 0x32},        {SDL_SCANCODE_SPACE, 0x39},
      {SDL_SCANCODE_F10, 0x44},      {SDL_SCANCODE_F11, 0x57},      {SDL_SCANCODE_F12, 0x58},
      {SDL_SCANCODE_KP_7, 0x47},     {SDL_SCANCODE_KP_0, 0x52},     {SDL_SCANCODE_KP_PERIOD, 0x53},
      {SDL_SCANCODE_KP_ENTER, 0x9C}, {SDL_SCANCODE_KP_DIVIDE, 0xB5}, {SDL_SCANCODE_KP_MULTIPLY, 0x37},
      {SDL_SCANCODE_RCTRL, 0x9D},    {SDL_SCANCODE_RALT, 0xB8},     {SDL_SCANCODE_LALT, 0x38},
      {SDL_SCANCODE_UP, 0xC8},       {SDL_SCANCODE_DOWN, 0xD0},     {SDL_SCANCODE_LEFT, 0xCB},
      {SDL_SCANCODE_RIGHT, 0xCD},    {SDL_SCANCODE_PAGEUP, 0xC9},   {SDL_SCANCODE_PAGEDOWN, 0xD1},
      {SDL_SCANCODE_PRINTSCREEN, 0xB7}, {SDL_SCANCODE_PAUSE, 0xC5}, {SDL_SCANCODE_LGUI, 0xDB},
      {SDL_SCANCODE_NONUSBACKSLASH, 0x56}, {SDL_SCANCODE_F13, 0x64},
  };
  for (const auto& c : cases) EXPECT_EQ(KeyCodeFromScancode(c.scancode), c.code) << SDL_GetScancodeName(c.scancode);
  // Scan code 0 is SDL's unknown key and SDL_NUM_SCANCODES is one past the last. Values outside
  // the range, negative ones included, give 0, the same answer as a key without a code.
  for (int outside : {-1, 0, int(SDL_NUM_SCANCODES), 100000}) EXPECT_EQ(KeyCodeFromScancode(outside), 0) << outside;
}

// The event starts zeroed, so fields the helper does not set have a defined value. A nonzero
// repeat marks the key as auto-repeated.
SDL_Event Key(bool down, SDL_Scancode scancode, int repeat = 0) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.keysym.scancode = scancode;
  e.key.repeat = static_cast<Uint8>(repeat);
  return e;
}

// Fills in relative motion alone, leaving the absolute position at zero.
SDL_Event Motion(int dx, int dy) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.xrel = dx;
  e.motion.yrel = dy;
  return e;
}

// SDL numbers the middle button 2 and the right one 3, whereas the records put right before
// middle, so the expected offsets do not follow SDL's order.
SDL_Event Button(bool down, int button) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = static_cast<Uint8>(button);
  return e;
}

// A flipped wheel reports the opposite sign, which the device has to undo: 2 notches normal give
// 240, 1 notch flipped gives -120.
SDL_Event Wheel(int y, bool flipped) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.y = y;
  e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
  return e;
}

SDL_Event Focus(bool gained) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
  return e;
}

using Records = std::vector<std::pair<uint32_t, int32_t>>;

class DeviceTest : public ::testing::Test {
 protected:
  // A test that left the focus lost would make Acquire fail in the tests after it.
  void TearDown() override { SetInputFocus(true); }

  // Sets a device up in the order it demands: format and buffer size first, Acquire last. The
  // checks are EXPECT because ASSERT cannot be used in a function that returns a value.
  static std::unique_ptr<InputDevice> Ready(DeviceKind kind, uint32_t buffer = 16) {
    auto d = std::make_unique<InputDevice>(kind);
    EXPECT_EQ(d->SetDataFormat(), dierr::OK);
    EXPECT_EQ(d->SetCooperativeLevel(nullptr), dierr::OK);
    EXPECT_EQ(d->SetBufferSize(buffer), dierr::OK);
    EXPECT_EQ(d->Acquire(), dierr::OK);
    return d;
  }

  // The count goes in as the room in the array and comes back as the number of records stored.
  // Records handed out leave the buffer, so a second call returns what is left or new.
  static Records Read(InputDevice& d, uint32_t capacity = 64, Result* result = nullptr) {
    std::vector<DeviceEvent> out(capacity);
    uint32_t count = capacity;
    const Result r = d.GetDeviceData(out.data(), &count);
    if (result) *result = r;
    Records records;
    for (uint32_t i = 0; i < count; ++i) records.emplace_back(out[i].offset, out[i].data);
    return records;
  }
};

TEST_F(DeviceTest, SdlEventsBecomeRecordsOfTheirDevice) {
  auto keyboard = Ready(DeviceKind::Keyboard);
  auto mouse = Ready(DeviceKind::Mouse);
  const SDL_Event events[] = {
      Key(true, SDL_SCANCODE_SPACE),       Key(true, SDL_SCANCODE_SPACE, 1),  // a repeat is no event
      Key(false, SDL_SCANCODE_SPACE),      Key(true, SDL_SCANCODE_LANG9),     // a key without a code
      Motion(5, -3),                       Button(true, SDL_BUTTON_LEFT),
      Button(true, SDL_BUTTON_RIGHT),      Button(true, SDL_BUTTON_MIDDLE),
      Button(true, SDL_BUTTON_X1),         Button(true, SDL_BUTTON_X2),        // beyond the four buttons
      Button(false, SDL_BUTTON_LEFT),      Wheel(2, false),
      Wheel(1, true),                      Motion(0, 7),
  };
  for (const SDL_Event& e : events) FeedInputEvent(e);
  // One press and one release remain: the repeat and the key without a code leave no record.
  EXPECT_EQ(Read(*keyboard), (Records{{0x39, 0x80}, {0x39, 0}}));
  // Buttons map to four offsets and the fifth is dropped. The last motion has no x part and so
  // adds a y record alone.
  EXPECT_EQ(Read(*mouse), (Records{{kMouseX, 5},
                                   {kMouseY, -3},
                                   {kMouseButton0, 0x80},
                                   {kMouseButton0 + 1, 0x80},
                                   {kMouseButton0 + 2, 0x80},
                                   {kMouseButton0 + 3, 0x80},
                                   {kMouseButton0, 0},
                                   {kMouseZ, 120},  // 240 - 120: unread axis counts add up
                                   {kMouseY, 7}}));
}

TEST_F(DeviceTest, AxisMotionMergesIntoUnreadAxisRecordsButNotAcrossButtons) {
  // Room for four records is enough for 50 motions because they merge into one x record of 50 * 1
  // and one y record of 50 * 2. The button and the motion after it take the other two places.
  auto mouse = Ready(DeviceKind::Mouse, 4);
  for (int i = 0; i < 50; ++i) FeedInputEvent(Motion(1, 2));
  FeedInputEvent(Button(true, SDL_BUTTON_LEFT));
  FeedInputEvent(Motion(-3, 0));
  // The motion of -3 starts a new record: merged into the first it would seem to have happened
  // before the press.
  EXPECT_EQ(Read(*mouse), (Records{{kMouseX, 50}, {kMouseY, 100}, {kMouseButton0, 0x80}, {kMouseX, -3}}));
  FeedInputEvent(Motion(4, 0));
  // After a read there is nothing left to merge into, so the count starts afresh at 4 and not at 4
  // - 3.
  EXPECT_EQ(Read(*mouse), (Records{{kMouseX, 4}}));
}

TEST_F(DeviceTest, AFullBufferDropsTheNewestAndReportsTheOverflowOnce) {
  // Four presses meet room for three, so the F key is the one lost.
  auto keyboard = Ready(DeviceKind::Keyboard, 3);
  for (SDL_Scancode sc : {SDL_SCANCODE_A, SDL_SCANCODE_S, SDL_SCANCODE_D, SDL_SCANCODE_F})
    FeedInputEvent(Key(true, sc));
  Result r;
  // Reads two of the three kept records. The overflow comes with this read, and the next one
  // returns the third record with a plain OK.
  EXPECT_EQ(Read(*keyboard, 2, &r), (Records{{0x1E, 0x80}, {0x1F, 0x80}}));
  EXPECT_EQ(r, dierr::BUFFEROVERFLOW);
  EXPECT_EQ(Read(*keyboard, 2, &r), (Records{{0x20, 0x80}}));
  EXPECT_EQ(r, dierr::OK);
}

// One device is taken through its states in sequence; each result depends on the calls before it,
// so the lines cannot be reordered.
TEST_F(DeviceTest, StatesAndTheirResults) {
  InputDevice d(DeviceKind::Keyboard);
  EXPECT_EQ(d.Acquire(), dierr::INVALIDPARAM);  // no data format
  EXPECT_EQ(d.SetDataFormat(), dierr::OK);
  EXPECT_EQ(d.Acquire(), dierr::OK);
  EXPECT_EQ(d.Acquire(), dierr::NOEFFECT);
  EXPECT_EQ(d.SetBufferSize(8), dierr::ACQUIRED);
  uint32_t count = 4;
  DeviceEvent out[4];
  // The size change above was refused, so the device still has no buffer, although it is acquired.
  EXPECT_EQ(d.GetDeviceData(out, &count), dierr::NOTBUFFERED);
  EXPECT_EQ(d.Unacquire(), dierr::OK);
  EXPECT_EQ(d.Unacquire(), dierr::NOEFFECT);
  EXPECT_EQ(d.Poll(), dierr::NOTACQUIRED);
  // The same call that was refused while acquired now succeeds.
  EXPECT_EQ(d.SetBufferSize(8), dierr::OK);
  EXPECT_EQ(d.Acquire(), dierr::OK);
  EXPECT_EQ(d.Poll(), dierr::OK);
}

TEST_F(DeviceTest, LosingTheFocusLosesTheDeviceAndItsRecordsUntilReacquired) {
  auto keyboard = Ready(DeviceKind::Keyboard);
  FeedInputEvent(Key(true, SDL_SCANCODE_A));
  FeedInputEvent(Focus(false));
  EXPECT_FALSE(InputFocus());
  EXPECT_FALSE(keyboard->Acquired());
  FeedInputEvent(Key(true, SDL_SCANCODE_S));  // nobody listens
  // The loss is reported once; from the next poll on the device is simply not acquired.
  EXPECT_EQ(keyboard->Poll(), dierr::INPUTLOST);
  EXPECT_EQ(keyboard->Poll(), dierr::NOTACQUIRED);
  EXPECT_EQ(keyboard->Acquire(), dierr::OTHERAPPHASPRIO);
  FeedInputEvent(Focus(true));
  // OK and not NOEFFECT: regaining the focus did not acquire the device by itself.
  EXPECT_EQ(keyboard->Acquire(), dierr::OK);
  // The A pressed before the loss was never read and is gone, as is the S that arrived without the
  // focus.
  EXPECT_EQ(keyboard->Pending(), 0u);
  FeedInputEvent(Key(false, SDL_SCANCODE_D));
  EXPECT_EQ(Read(*keyboard), (Records{{0x20, 0}}));
}

TEST_F(DeviceTest, InjectedRecordsOfTheFormatReachDevicesOfTheirKindAndTheTapSeesThoseKept) {
  auto keyboard = Ready(DeviceKind::Keyboard);
  auto mouse = Ready(DeviceKind::Mouse);
  std::vector<std::tuple<DeviceKind, uint32_t, int32_t>> seen;
  // The tap refers to the local vector, so it has to be removed before the test ends.
  SetDeviceEventTap([&](DeviceKind k, uint32_t o, int32_t d) { seen.emplace_back(k, o, d); });
  InjectInputEvent(DeviceKind::Mouse, kMouseX, -9);
  // Offsets outside the data formats: the fifth button, between the axes, past the key codes.
  InjectInputEvent(DeviceKind::Mouse, kMouseButton0 + 4, 0x80);
  InjectInputEvent(DeviceKind::Mouse, 5, 1);
  InjectInputEvent(DeviceKind::Keyboard, 256, 0x80);
  mouse->Unacquire();
  InjectInputEvent(DeviceKind::Mouse, kMouseY, 4);  // no acquired mouse: not kept, not seen
  InjectInputEvent(DeviceKind::Keyboard, 0x1C, 0x80);
  SetDeviceEventTap(nullptr);
  EXPECT_EQ(Read(*keyboard), (Records{{0x1C, 0x80}}));
  // The tap saw the two records that were kept, in order of injection and across both devices; the
  // refused offsets and the motion for the released mouse are absent.
  EXPECT_EQ(seen, (std::vector<std::tuple<DeviceKind, uint32_t, int32_t>>{
                      {DeviceKind::Mouse, kMouseX, -9}, {DeviceKind::Keyboard, 0x1C, 0x80}}));
}

}  // namespace
}  // namespace kes
