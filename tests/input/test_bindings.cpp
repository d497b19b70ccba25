// Input bindings through the script functions: snippets and native handlers run with the data
// of their records, DefineInput's argument rules, the stop of a dispatch, the per-frame limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptTesting.h"
#include "input/InputSystem.h"
#include "platform/Window.h"

namespace kes::testing {
namespace {

// Tests bind Python snippets or registered native handlers through DefineInput, inject device
// records and call PollInput, then look at what the handlers left behind. Snippets append to a
// Python list named log, while this native handler collects its data in a static vector that
// outlives a single test and so is cleared in SetUp. Injected records wait in a device's buffer
// until a poll reads them, so the injection comes after the definition and before the poll. Escape
// quitting, the input focus and the handler's vector are shared by the whole process and are set
// anew around each test.
struct CountingHandler : InputEvent {
  static std::vector<int32_t>& Seen() {
    static std::vector<int32_t> seen;
    return seen;
  }
  void OnEvent() override { Seen().push_back(inputData); }
};
// The static object registers the handler before main runs; bindings reach it as '$test-count',
// the registered name behind a dollar sign.
RegisterInputEvent<CountingHandler> registerCounting("test-count");

class BindingTest : public HostTest {
 protected:
  void SetUp() override {
    // Starts as true so that a test can see a successful DefineInput clear it.
    escapeQuits = true;
    CountingHandler::Seen().clear();
    ScriptServices services;
    services.input = &input;
    Start({}, std::move(services));
    // This Python log is a different thing from the C++ log whose text some tests read for
    // reported errors.
    ScriptHost::RunStatement("import kx\nlog = []\n");
  }
  void TearDown() override {
    // One test takes the focus away; without this the tests after it could not acquire their
    // devices.
    SetInputFocus(true);
    escapeQuits = true;
    HostTest::TearDown();
  }
  static void Key(uint32_t code, bool down) { InjectInputEvent(DeviceKind::Keyboard, code, down ? 0x80 : 0); }
  static void Mouse(uint32_t offset, int32_t data) { InjectInputEvent(DeviceKind::Mouse, offset, data); }
  // DefineInput with the Python expression bindings; the error text or "no error".
  static std::string Define(const std::string& bindings) {
    return Py("kes_raises(kx.DefineInput, " + bindings + ")");
  }

  // HostTest::TearDown runs while this object still exists, since members are destroyed only after
  // TearDown. The host therefore does not outlive the pointer given to it in the services.
  InputSystem input;
};

// Keys are injected by these numbers but bound by the kx.DIK_ names, so both must mean the same
// codes.
constexpr uint32_t kA = 0x1E, kB = 0x30, kSpace = 0x39;

TEST_F(BindingTest, SpaceSnippetRunsOnPressAndReleaseWithItsData) {
  ASSERT_EQ(Define("[(kx.DIK_SPACE, 'log.append(kx.GetInputData())')]"), "no error");
  EXPECT_FALSE(escapeQuits);
  Key(kSpace, true);
  Key(kSpace, false);
  input.PollInput();
  EXPECT_EQ(Py("log"), "[128, 0]");
  EXPECT_EQ(Py("kx.GetInputData()"), "0");
}

// Unknown '$' names, empty snippets and codes out of range are accepted but bind nothing, while a
// wrongly shaped entry fails the whole call. Mouse codes follow the 256 keyboard codes: button 7
// is 256 + 12 + 7 = 275.
TEST_F(BindingTest, DefinitionArguments) {
  const struct {
    const char* bindings;
    const char* error;
    uint32_t code;       // a code to look at afterwards
    bool bound;          // whether it has a handler
  } cases[] = {
      {"[(kx.DIK_A, 'pass')]", "no error", kA, true},
      {"[[kx.DIK_A, 'pass', 0, 'x']]", "no error", kA, true},
      {"[(kx.DIK_A, '$nosuch')]", "no error", kA, false},
      {"[(kx.DIK_A, '')]", "no error", kA, false},
      {"[(300, 'pass')]", "no error", 300, false},
      {"[(-1, 'pass')]", "no error", 0xFFFFFFFF, false},
      {"[(kx.DIMOFS_BUTTON7, 'pass')]", "no error", 256 + 12 + 7, true},
      {"[(kx.DIMOFS_X, '$test-count')]", "no error", 256, true},
      // A sequence claiming far more items than it holds: read up to its IndexError.
      {"type('Lying', (), {'__len__': lambda s: 2**40, '__getitem__': lambda s, i: [(kx.DIK_A, 'pass')][i]})()",
       "no error", kA, true},
      {"5", "TypeError: Sequence argument expected", 0, false},
      {"None", "TypeError: Sequence argument expected", 0, false},
      {"[5]", "TypeError: Bad input event definition", 0, false},
      {"[(1,)]", "TypeError: Bad input event definition", 0, false},
      {"[(1, 'a', 0, 0, 0)]", "TypeError: Bad input event definition", 0, false},
      {"[('a', 'b')]", "TypeError: Bad input event definition", 0, false},
      {"[(1, b'pass')]", "TypeError: Bad input event definition", 0, false},
      {"['ab']", "TypeError: Bad input event definition", 0, false},
      {"[(kx.DIK_A, 'pass'), 7]", "TypeError: Bad input event definition", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bindings);
    escapeQuits = true;
    // B is bound first as a marker: a successful call replaces the whole set and so drops it, a
    // failed one must leave it in place.
    ASSERT_EQ(Define("[(kx.DIK_B, 'pass')]"), "no error");
    // The marker's own definition has just cleared the flag, so it is raised again to show what
    // the call under test does.
    escapeQuits = true;
    EXPECT_EQ(Define(c.bindings), c.error);
    if (std::string(c.error) == "no error") {
      EXPECT_FALSE(escapeQuits);
      EXPECT_EQ(input.HandlerId(c.code) != 0, c.bound);
      EXPECT_EQ(input.HandlerId(kB), 0);
    } else {  // nothing changes
      EXPECT_TRUE(escapeQuits);
      EXPECT_GT(input.HandlerId(kB), 0);
    }
  }
}

TEST_F(BindingTest, EmptyDefinitionReleasesTheDevicesAndEndsEscQuitting) {
  ASSERT_EQ(Define("[(kx.DIK_A, 'pass')]"), "no error");
  ASSERT_NE(input.Device(DeviceKind::Keyboard), nullptr);
  ASSERT_NE(input.Device(DeviceKind::Mouse), nullptr);
  // Raised again because the first definition cleared it; an empty list must clear it as well.
  escapeQuits = true;
  ASSERT_EQ(Define("[]"), "no error");
  EXPECT_FALSE(escapeQuits);
  EXPECT_EQ(input.Device(DeviceKind::Keyboard), nullptr);
  EXPECT_EQ(input.Device(DeviceKind::Mouse), nullptr);
  EXPECT_EQ(input.ScriptHandlerCount(), 0u);
  Key(kA, true);
  input.PollInput();  // nothing to poll, nothing runs
}

TEST_F(BindingTest, LaterBindingOfACodeWinsAndNativeHandlersGetTheData) {
  ASSERT_EQ(Define("[(kx.DIK_A, 'log.append(1)'), (kx.DIK_A, 'log.append(2)'), (kx.DIMOFS_X, '$test-count'),"
                   " (kx.DIMOFS_BUTTON0, 'log.append((\"b0\", kx.GetInputData()))'), (kx.DIMOFS_BUTTON4, 'log.append(4)')]"),
            "no error");
  // The overridden snippet still counts: the two for A, the one for button 0 and the one for
  // button 4 make four, although only three codes have a snippet.
  EXPECT_EQ(input.ScriptHandlerCount(), 4u);
  EXPECT_EQ(input.NativeHandlerCount(), 1u);
  Key(kA, true);
  Mouse(kMouseX, -5);
  Mouse(kMouseButton0, 0x80);
  Mouse(kMouseButton0 + 4, 0x80);  // the mouse has four buttons: no such record is bound
  input.PollInput();
  EXPECT_EQ(Py("log"), "[2, ('b0', 128)]");
  EXPECT_EQ(CountingHandler::Seen(), (std::vector<int32_t>{-5}));
}

// The keyboard records read with the skipping one are lost; the mouse is not read in that
// frame, so its records wait in its buffer for the next.
TEST_F(BindingTest, SkipInputEventsEndsTheFrameDispatch) {
  ASSERT_EQ(Define("[(kx.DIK_A, 'log.append(\"a\"); kx.SkipInputEvents()'), (kx.DIK_B, 'log.append(\"b\")'),"
                   " (kx.DIMOFS_X, 'log.append(\"x\")')]"),
            "no error");
  // B's press logs 'b', then A logs 'a' and skips. B's release was read in the same batch and is
  // lost; it would have logged a second 'b', as snippets run on releases too.
  Key(kB, true);
  Key(kA, true);
  Key(kB, false);
  Mouse(kMouseX, 3);
  input.PollInput();
  EXPECT_EQ(Py("log"), "['b', 'a']");
  input.PollInput();
  EXPECT_EQ(Py("log"), "['b', 'a', 'x']");
  // The skip lasts for one dispatch only, so a new press of B is handled as usual.
  Key(kB, true);
  input.PollInput();
  EXPECT_EQ(Py("log"), "['b', 'a', 'x', 'b']");
}

TEST_F(BindingTest, EachDeviceHandsAtMostSixteenRecordsAFrame) {
  ASSERT_EQ(Define("[(kx.DIK_A, 'log.append(\"a\")'), (kx.DIMOFS_BUTTON1, 'log.append(\"r\")')]"), "no error");
  // Presses and releases alternate, and both run the snippet, so each of the 20 records per device
  // would add a letter.
  for (int i = 0; i < 20; ++i) {
    Key(kA, i % 2 == 0);
    Mouse(kMouseButton0 + 1, i % 2 == 0 ? 0x80 : 0);
  }
  input.PollInput();
  EXPECT_EQ(Py("''.join(log)"), std::string(16, 'a') + std::string(16, 'r'));
  // The four records over the limit are dropped, not carried into the next frame.
  input.PollInput();
  EXPECT_EQ(Py("len(log)"), "32");
}

TEST_F(BindingTest, DefineInputFromAHandlerStopsTheDispatchAndTakesEffectNextFrame) {
  ASSERT_EQ(Define("[(kx.DIK_A, 'kx.DefineInput([(kx.DIK_B, \"log.append(1)\")])'), (kx.DIK_B, 'log.append(0)')]"),
            "no error");
  Key(kA, true);
  Key(kB, true);
  input.PollInput();
  // B's record came in the same batch as A's, yet neither its old snippet (0) nor its new one (1)
  // runs for it.
  EXPECT_EQ(Py("log"), "[]");
  Key(kB, true);
  input.PollInput();
  EXPECT_EQ(Py("log"), "[1]");
}

TEST_F(BindingTest, ScriptErrorsAreReportedAndTheDispatchGoesOn) {
  ASSERT_EQ(Define("[(kx.DIK_A, '1/0'), (kx.DIK_B, 'log.append(\"b\")')]"), "no error");
  Key(kA, true);
  Key(kB, true);
  input.PollInput();
  EXPECT_EQ(Py("log"), "['b']");
  EXPECT_NE(log.text.find("ZeroDivisionError"), std::string::npos) << log.text;
}

TEST_F(BindingTest, WithoutTheFocusAcquiringFailsAndThePollAcquiresOnceItReturns) {
  SetInputFocus(false);
  // Drops what was logged earlier, so that the comparison sees only the messages of this
  // definition.
  log.text.clear();
  // A failed acquire does not fail the definition: the script gets no error, and the log has one
  // message for each of the two devices.
  ASSERT_EQ(Define("[(kx.DIK_A, 'log.append(\"a\")')]"), "no error");
  EXPECT_EQ(log.text,
            "DIDev8::Acquire() failed with error 0x80070005\r\n"
            "DIDev8::Acquire() failed with error 0x80070005\r\n");
  Key(kA, true);
  input.PollInput();  // not acquired: the poll fails and so does the acquire
  SetInputFocus(true);
  Key(kA, true);  // still nobody listens
  // This poll acquires the devices but finds no record, because the key above was injected before
  // that. Only the next press reaches the snippet.
  input.PollInput();
  EXPECT_TRUE(input.Device(DeviceKind::Keyboard)->Acquired());
  Key(kA, true);
  input.PollInput();
  EXPECT_EQ(Py("log"), "['a']");
  input.Acquire(false);
  EXPECT_FALSE(input.Device(DeviceKind::Keyboard)->Acquired());
  input.Acquire(true);
  EXPECT_TRUE(input.Device(DeviceKind::Mouse)->Acquired());
}

// The call text is pasted behind kes_raises, so a comma separates the function from its arguments
// and a bare name means a call with none.
TEST_F(BindingTest, FunctionArguments) {
  const struct {
    const char* call;
    const char* error;
  } cases[] = {
      {"kx.DefineInput", "TypeError: DefineInput() takes exactly 1 argument (0 given)"},
      {"kx.GetInputData, 1", "TypeError: GetInputData() takes exactly 0 arguments (1 given)"},
      {"kx.SkipInputEvents, 1", "TypeError: SkipInputEvents() takes exactly 0 arguments (1 given)"},
  };
  for (const auto& c : cases) EXPECT_EQ(Py(std::string("kes_raises(") + c.call + ")"), c.error) << c.call;
}

}  // namespace
}  // namespace kes::testing
