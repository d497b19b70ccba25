// The script host: start-up, the module kx, output, module loading, snippets, error reports
// and shut-down, all on the embedded interpreter.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ScriptTesting.h"
#include "platform/Error.h"
#include "script/Constants.h"
#include "script/MethodTable.h"
#include "script/ScriptCode.h"
#include "timeline/Hooks.h"

namespace kes::testing {
namespace {

// The search resumes one character after the last hit, so overlapping matches count too: "aa"
// occurs twice in "aaa".
size_t Count(const std::string& text, std::string_view needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

using ScriptHostTest = HostTest;

// No file table is passed to Start here, so this shows the bare interpreter before a game module
// has touched it. Py hands back the text of the evaluated expression, which is why the expected
// values are Python spellings such as "True" and "(1, 1, 1)".
TEST_F(ScriptHostTest, StartUpCreatesKxAndRedirectsOutputAndStopsTheCollector) {
  Start();
  EXPECT_EQ(Py("'kx' in globals() and 'gc' in globals() and 'sys' in globals()"), "True");
  EXPECT_EQ(Py("kx.__doc__"), "None");
  EXPECT_EQ(Py("type(sys.stdout).__name__"), "kx_DebugOutput");
  EXPECT_EQ(Py("sys.stdout is sys.stderr"), "True");
  EXPECT_EQ(Py("gc.isenabled()"), "False");
  EXPECT_EQ(Py("gc.get_debug() == gc.DEBUG_LEAK"), "True");
  // These flags keep environment variables and the user's own packages out of the embedded
  // interpreter. The probe test at the end checks the same property from outside the process.
  EXPECT_EQ(Py("sys.flags.isolated, sys.flags.no_user_site, sys.flags.ignore_environment"), "(1, 1, 1)");
  EXPECT_EQ(Py("sys.prefix"), "/usr");
  EXPECT_EQ(Py("__import__('os').__file__"), "/usr/lib/python3.11/os.py");
  // Without a scripts.bin there is no list of modules, so the set stays empty.
  EXPECT_EQ(host->LoadedModules().size(), 0u);
}

TEST_F(ScriptHostTest, EveryRegisteredFunctionIsInTheModule) {
  Start();
  ASSERT_FALSE(ScriptFunctions().empty());
  // This loop follows the registration table itself, so a newly registered function is covered
  // without an edit. The fixed list after it catches the opposite case, a function that has
  // dropped out of the table.
  for (const ScriptFunction& f : ScriptFunctions()) {
    EXPECT_EQ(Py("callable(kx." + std::string(f.name) + ")"), "True") << f.name;
  }
  for (const char* name : {"CreateCommand", "CancelCommands", "ReleaseOldCommands", "ClearChannels", "ClearChannel",
                           "GetFrameTime", "Pause", "QuitApp", "DebugOutput", "SetLoadProgress", "ShellOpen",
                           "RandomInt", "GetData", "SetData", "LoadFile", "CopyToClipboard",
                           "PasteFromClipboard"}) {
    EXPECT_EQ(Py("hasattr(kx, '" + std::string(name) + "')"), "True") << name;
  }
}

TEST_F(ScriptHostTest, ConstantsAreAddedInTableOrder) {
  Start();
  // A module's dictionary keeps insertion order, so the first and last matching names show the
  // order in which the constants were added, not merely that they exist.
  EXPECT_EQ(Py("len([n for n in vars(kx) if n.startswith('DIK_')])"), "144");
  EXPECT_EQ(Py("[n for n in vars(kx) if n.startswith('DIK_')][0]"), "DIK_ESCAPE");
  EXPECT_EQ(Py("[n for n in vars(kx) if n.startswith('DIK_')][-1]"), "DIK_MEDIASELECT");
  EXPECT_EQ(Py("kx.DIK_ESCAPE, kx.DIK_MEDIASELECT"), "(1, 237)");
  // Key codes are listed in ascending order, each once.
  EXPECT_EQ(Py("(lambda v: v == sorted(set(v)))([getattr(kx, n) for n in vars(kx) if n.startswith('DIK_')])"),
            "True");
  // Builds the text Python prints for a list of strings. With names A and B the loop gives "['A',
  // 'B', " and cutting two characters removes the last comma and space before the bracket closes.
  // The table must hold at least one constant, or the subtraction would wrap below zero.
  std::string expected = "[";
  for (const ScriptConstant& c : ScriptConstants()) expected += "'" + std::string(c.name) + "', ";
  expected.resize(expected.size() - 2);
  expected += "]";
  // The isupper filter drops names with lower-case letters, such as __doc__ and the CamelCase
  // functions, and the callable test drops functions in capitals. What is left must equal the
  // table in both content and order, so an extra capitalised value in kx also fails here.
  EXPECT_EQ(Py("[n for n in vars(kx) if n.isupper() and not callable(getattr(kx, n))]"), expected);
  const struct {
    const char* name;
    const char* value;
  } samples[] = {
      {"DIK_RETURN", "28"},      {"DIK_SPACE", "57"},       {"DIK_F12", "88"},      {"DIK_LEFT", "203"},
      {"DIK_RIGHT", "205"},      {"DIK_UP", "200"},         {"DIK_DOWN", "208"},    {"DIK_NUMPADENTER", "156"},
      {"DIMOFS_X", "256"},       {"DIMOFS_Y", "260"},       {"DIMOFS_Z", "264"},    {"DIMOFS_BUTTON0", "268"},
      {"DIMOFS_BUTTON1", "269"}, {"DIMOFS_BUTTON7", "275"}, {"LIGHT_COLOR", "50"},  {"HERMITE", "3"},
      {"LENS", "3"},             {"MODULATE", "6"},         {"STENCIL_XOR", "5"},   {"CTRL_PALETTEXFORM_SIN", "5"},
      {"PRESERVE_ENERGY", "2"},  {"MOUSE_UP", "3"},         {"FOREVER", "2"},       {"Z_AXIS", "2"},
  };
  for (const auto& s : samples) EXPECT_EQ(Py("kx." + std::string(s.name)), s.value) << s.name;
  // These alternative spellings are deliberately absent from kx, so adding one to the table breaks
  // this test as well as the count of 144.
  for (const char* alias : {"DIK_BACKSPACE", "DIK_LALT", "DIK_UPARROW", "DIK_PGDN", "DIK_CIRCUMFLEX"})
    EXPECT_EQ(Py("hasattr(kx, '" + std::string(alias) + "')"), "False") << alias;
}

TEST_F(ScriptHostTest, PrintReachesTheDebugChannelByteForByte) {
  Start();
  const struct {
    const char* statement;
    std::string output;
  } cases[] = {
      {"print('x')", "x\n"},
      {"print('a\\r\\nb', end='')", "a\r\nb"},
      {"print('caf\\u00e9', 1, 2.5, sep='|')", "caf\xC3\xA9|1|2.5\n"},
      {"sys.stderr.write('err')", "err"},
      {"sys.stdout.writelines(['p', 'q\\r\\n'])", "pq\r\n"},
      {"sys.stdout.flush()", ""},
      {"kx.DebugOutput('x')", "x"},
      {"print()", "\n"},
  };
  for (const auto& c : cases) {
    // Clearing the log before each statement allows an exact comparison, so stray output fails
    // too. The flush case relies on that: it expects nothing at all.
    log.text.clear();
    ScriptHost::RunStatement(c.statement);
    EXPECT_EQ(log.text, c.output) << c.statement;
  }
}

TEST_F(ScriptHostTest, ModulesLoadInKeyOrderAndARaisingModuleDoesNotStopTheNext) {
  // The list is given out of order on purpose. C_upper.py must come first because 'C' (0x43) sorts
  // below 'a' (0x61), whatever position it had in the list.
  const std::string list = ScriptList({"b_second.py", "a_raises.py", "C_upper.py"});
  Start({{"scripts.bin", list},
         {"a_raises.py", "order = ['a']\nraise ValueError('broken module')\n"},
         {"b_second.py", "order.append('b')\nloaded_b = True\n"},
         {"C_upper.py", "order = ['C']\n"}});
  // Names sort byte-wise: upper case first.
  const size_t c = log.text.find("Kestrane: Loading Python module \"C_upper.py\"\r\n");
  const size_t a = log.text.find("Kestrane: Loading Python module \"a_raises.py\"\r\n");
  const size_t b = log.text.find("Kestrane: Loading Python module \"b_second.py\"\r\n");
  ASSERT_NE(c, std::string::npos) << log.text;
  ASSERT_NE(a, std::string::npos) << log.text;
  ASSERT_NE(b, std::string::npos) << log.text;
  EXPECT_LT(c, a);
  EXPECT_LT(a, b);
  // The traceback has to lie between the messages for a_raises.py and b_second.py, which proves
  // that an error is reported before the next module starts and not gathered up for the end.
  const size_t traceback = log.text.find("Traceback (most recent call last):\n");
  ASSERT_NE(traceback, std::string::npos) << log.text;
  EXPECT_GT(traceback, a);
  EXPECT_LT(traceback, b);
  EXPECT_NE(log.text.find("File \"a_raises.py\", line 2"), std::string::npos) << log.text;
  EXPECT_NE(log.text.find("ValueError: broken module\n"), std::string::npos) << log.text;
  // The modules share one namespace, so this value also records the order of execution: C_upper.py
  // sets ['C'], a_raises.py replaces it with ['a'] before raising, and b_second.py appends 'b'.
  // Had C_upper.py run last, the result would be ['C'].
  EXPECT_EQ(Py("order"), "['a', 'b']");
  EXPECT_EQ(Py("loaded_b"), "True");
  // A module that raised still counts as loaded.
  EXPECT_EQ(host->LoadedModules(), (std::set<std::string>{"C_upper.py", "a_raises.py", "b_second.py"}));
  // Modules and the list were taken from the file table.
  std::vector<uint8_t> left;
  // The name is still found, but its bytes have been moved out, so Copy succeeds and yields an
  // empty buffer.
  EXPECT_TRUE(files.Copy("b_second.py", left));
  EXPECT_TRUE(left.empty());
}

TEST_F(ScriptHostTest, SourceWithCarriageReturnsAndZeroBytesCompiles) {
  // The explicit length is needed because a plain literal would end at the zero byte. The lines
  // take 7, 7 and 11 bytes, "z = 3" takes 5 and the zero 1, which makes 31, so the zero is the
  // last byte of the source.
  Start({{"scripts.bin", ScriptList({"crlf.py"})},
         {"crlf.py", std::string("x = 1\r\nif x:\r\n    y = 2\r\nz = 3\0\r\n", 31)}});
  EXPECT_EQ(Py("x, y, z"), "(1, 2, 3)");
}

TEST_F(ScriptHostTest, ListOfAnotherTypeOrNoListLoadsNothing) {
  Start({{"scripts.bin", ScriptList({"a.py"}, "TextureList")}, {"a.py", "loaded = True\n"}});
  EXPECT_EQ(log.text.find("Loading Python module"), std::string::npos);
  EXPECT_EQ(Py("'loaded' in globals()"), "False");
  // The first host must go before the second Start, since two cannot exist together. Clearing the
  // files removes the old scripts.bin, so the second half has a.py but no list naming it.
  host.reset();
  files.Clear();
  Start({{"a.py", "loaded = True\n"}});
  EXPECT_EQ(Py("'loaded' in globals()"), "False");
}

// The limit of five characters means at least one character before the extension: "a.pyc" passes,
// while ".pyc" with four does not. "a_pyc" is long enough but fails for want of the dot.
TEST(ScriptModuleNames, CompiledEndingsInAnyCaseFromFiveCharacters) {
  const struct {
    const char* name;
    bool compiled;
  } cases[] = {
      {"a.pyc", true},  {"a.PYC", true}, {"a.Pyo", true},    {"dir\\game.pyO", true},
      {".pyc", false},  {"a.py", false}, {"a.pyd", false},   {"a.pycx", false},
      {"apyc", false},  {"", false},     {"a_pyc", false},   {"scripts.txt", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsCompiledModuleName(c.name), c.compiled) << c.name;
}

// A compiled module as the interpreter writes it: 16-byte header, then the marshalled code.
// Made by a host of its own, so call it while no other host runs.
std::string Pyc(const std::string& source, const std::string& name) {
  ScriptHost host;
  // The source is pasted into a triple-quoted Python string, so callers write a line break as \\n
  // and Python turns it into a newline. The source must not hold triple quotes, nor the name a
  // single quote. The magic number is 4 bytes, and 12 zero bytes fill the header up to 16.
  ScriptHost::RunStatement(std::string("import importlib.util, marshal\n") +
                           "kes_pyc = importlib.util.MAGIC_NUMBER + bytes(12) + marshal.dumps(compile(\"\"\"" + source + "\"\"\", '" + name + "', 'exec'))\n");
  PyObject* value = PyDict_GetItemString(PyModule_GetDict(PyImport_AddModule("__main__")), "kes_pyc");
  // The dictionary lends its reference, so one is added before the object goes to Str. The
  // returned string is built before the local host is destroyed, so it does not depend on the
  // interpreter that made it.
  Py_XINCREF(value);
  return HostTest::Str(value);
}

TEST_F(ScriptHostTest, CompiledModulesRunAndBadOnesAreReported) {
  // Running this sets a variable and then raises on its second line, so one module shows both that
  // compiled code takes effect and that its errors are reported. The traceback names game.py, the
  // name given at compile time, and not 1.PYC.
  const std::string good = Pyc("compiled = 'yes'\\nraise KeyError('late')", "game.py");
  ASSERT_GT(good.size(), 16u);
  std::string otherMagic = good;
  // Flipping one bit is enough to make the magic number differ from the interpreter's own.
  otherMagic[0] ^= 0x01;
  const std::string notCode = std::string(good, 0, 16) + std::string("\xE9\x05\x00\x00\x00", 5);  // marshalled int 5
  // Each bad module fails at a different stage: a wrong magic number, a file of 10 bytes that is
  // shorter than the header, a valid header followed by something other than code, and code cut 3
  // bytes short. The plain 6.py at the end shows that loading went on past them.
  Start({{"scripts.bin", ScriptList({"1.PYC", "2.pyc", "3.pyc", "4.pyc", "5.pyc", "6.py"})},
         {"1.PYC", good},
         {"2.pyc", otherMagic},
         {"3.pyc", good.substr(0, 10)},
         {"4.pyc", notCode},
         {"5.pyc", good.substr(0, good.size() - 3)},
         {"6.py", "after = True\n"}});
  EXPECT_EQ(Py("compiled"), "yes");
  EXPECT_NE(log.text.find("File \"game.py\", line 2"), std::string::npos) << log.text;
  EXPECT_NE(log.text.find("KeyError: 'late'\n"), std::string::npos) << log.text;
  EXPECT_NE(log.text.find("ImportError: bad magic number in 2.pyc\n"), std::string::npos) << log.text;
  EXPECT_NE(log.text.find("ImportError: bad magic number in 3.pyc\n"), std::string::npos) << log.text;
  EXPECT_NE(log.text.find("ImportError: no code object in 4.pyc\n"), std::string::npos) << log.text;
  EXPECT_NE(log.text.find("EOFError: marshal data too short\n"), std::string::npos) << log.text;
  EXPECT_EQ(Py("after"), "True");
  EXPECT_EQ(host->LoadedModules().size(), 6u);
}

TEST_F(ScriptHostTest, ModuleCompiledByTheSystemInterpreterRuns) {
  const char* python = "/usr/bin/python3.11";
  if (!std::filesystem::exists(python)) GTEST_SKIP() << python << " not installed";
  TempDir dir;
  const std::string source = dir.path() + "/tool.py";
  // The temporary stream closes at the end of this statement, so the source is completely on disk
  // before the other interpreter reads it.
  std::ofstream(source) << "made_by = 'py_compile'\n";
  // An empty environment and -I keep the user's Python settings from redirecting or suppressing
  // the compiled file. The quotes protect spaces in the temporary path.
  const std::string cmd = std::string("env -i ") + python + " -I -m py_compile '" + source + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::string pyc;
  // py_compile puts its result in a __pycache__ subfolder under a name tagged with the interpreter
  // version, so the file is searched for by extension.
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
    if (e.path().extension() == ".pyc") {
      std::ifstream in(e.path(), std::ios::binary);
      pyc.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  ASSERT_FALSE(pyc.empty());
  Start({{"scripts.bin", ScriptList({"tool.pyc"})}, {"tool.pyc", pyc}});
  EXPECT_EQ(Py("made_by"), "py_compile");
}

constexpr const char* kNoHook =
    "CRITICAL ERROR==============================================\r\nCannot call an exception hook\r\n";
constexpr const char* kHookFailed =
    "CRITICAL ERROR==============================================\r\nError during calling exception hook\r\n";

TEST_F(ScriptHostTest, ExceptionHookMissingOrFailingIsReportedAndTheEngineGoesOn) {
  // Guards the length of the banner: "CRITICAL ERROR" has 14 characters and 46 equals signs
  // follow, so the first carriage return sits at index 60.
  EXPECT_EQ(std::string_view(kNoHook).find('\r'), 14u + 46u);
  Start();
  // The hook stays installed from one case to the next, so the order matters: del works because
  // the case before it left an attribute to delete. A hook that is missing and one that cannot be
  // called give the same message, while a hook that raises gives the other one.
  const struct {
    const char* hook;
    std::string expected;
  } cases[] = {
      {"sys.excepthook = 5", kNoHook},
      {"del sys.excepthook", kNoHook},
      {"sys.excepthook = lambda *a: 1 / 0", kHookFailed},
      {"sys.excepthook = lambda t, v, tb: kx.DebugOutput('hook:' + t.__name__ + ':' + str(v))",
       "hook:NameError:name 'undefined_name' is not defined"},
  };
  for (const auto& c : cases) {
    ScriptHost::RunStatement(c.hook);
    log.text.clear();
    ScriptHost::RunStatement("undefined_name");
    EXPECT_EQ(log.text, c.expected) << c.hook;
    // An exception left pending would surface in some later, unrelated call, so the error state
    // must be empty even after the hook failed. ReportScriptError then has nothing to report and
    // returns false.
    EXPECT_FALSE(PyErr_Occurred());
    EXPECT_FALSE(ScriptHost::ReportScriptError());
  }
  // Python keeps the original hook in sys.__excepthook__, so it can be restored after the cases
  // have replaced or deleted it.
  ScriptHost::RunStatement("sys.excepthook = sys.__excepthook__");
  ScriptHost::RunStatement("still_running = True");
  EXPECT_EQ(Py("still_running"), "True");
}

// Python's own error printing ends the process on SystemExit. Here that would take the engine down
// with the script, so reaching the second statement is the real check.
TEST_F(ScriptHostTest, SystemExitFromAScriptIsOnlyReported) {
  Start();
  ScriptHost::RunStatement("raise SystemExit(3)");
  ScriptHost::RunStatement("after_exit = True");
  EXPECT_EQ(Py("after_exit"), "True");
}

TEST_F(ScriptHostTest, SnippetsCompileOnceAndRunInTheMainNamespace) {
  Start();
  EXPECT_TRUE(ScriptHost::CompileSnippet("<command>", "").Empty());
  // The conditional covers the whole sum: the first run finds no counter and stores 1, and the
  // next two give 2 and 3. That works because the runs share the main namespace and the same
  // compiled code can be run again.
  ScriptCode count = ScriptHost::CompileSnippet("<command>", "counter = counter + 1 if 'counter' in globals() else 1");
  ASSERT_FALSE(count.Empty());
  for (int i = 0; i < 3; ++i) ScriptHost::RunSnippet(count);
  EXPECT_EQ(Py("counter"), "3");
  ScriptHost::RunSnippet(ScriptCode());  // nothing
  // Multi-line bodies with definitions, CR LF ends included.
  ScriptHost::RunSnippet(ScriptHost::CompileSnippet("", "def twice(v):\r\n    return 2 * v\r\nr = twice(21)\r\n"));
  EXPECT_EQ(Py("r"), "42");
}

TEST_F(ScriptHostTest, SnippetErrorsShowTheirLabels) {
  Start();
  // An empty label is shown as <compiled_code>, and a path with backslashes is cut to its last
  // part. The last two sources fail while compiling. The explicit length 7 keeps the zero byte and
  // the b after it in the string.
  const struct {
    const char* label;
    std::string source;
    const char* shown;
    bool compiles;
  } cases[] = {
      {"<command>", "1 / 0", "File \"<command>\", line 1", true},
      {"", "1 / 0", "File \"<compiled_code>\", line 1", true},
      {"scripts\\levels\\level1.py", "x = 1\n1 / 0", "File \"level1.py\", line 2", true},
      {"<col fun 3>", "def (:", "File \"<col fun 3>\", line 1", false},
      {"<input_event>", std::string("a = 1\0b", 7), "source code string cannot contain null bytes", false},
  };
  for (const auto& c : cases) {
    log.text.clear();
    // A compile error is written to the log at this point and yields empty code, which RunSnippet
    // then ignores. A run-time error appears only in the run. The log is searched after both
    // steps, so one check serves both kinds.
    ScriptCode code = ScriptHost::CompileSnippet(c.label, c.source);
    EXPECT_EQ(code.Empty(), !c.compiles) << c.label;
    ScriptHost::RunSnippet(code);
    EXPECT_NE(log.text.find(c.shown), std::string::npos) << c.label << "\n" << log.text;
  }
}

TEST_F(ScriptHostTest, TimelineScriptCommandsRunThroughTheHost) {
  Start();
  // This free function takes the source first and the label second, the reverse of
  // ScriptHost::CompileSnippet. It returns null for an empty source and also when no host exists,
  // so callers must test the result.
  std::unique_ptr<Snippet> snippet = CompileSnippet("from_timeline = 7", "<command>");
  ASSERT_NE(snippet, nullptr);
  snippet->Run();
  EXPECT_EQ(Py("from_timeline"), "7");
  EXPECT_EQ(CompileSnippet("", "<command>"), nullptr);
  host.reset();
  // The interpreter is gone: the held snippet was emptied and runs nothing.
  snippet->Run();
  snippet.reset();
  EXPECT_EQ(CompileSnippet("x = 1", "<command>"), nullptr);
}

// The Python callback has no other way to reach the test's local variable. It must point at live
// code whenever drop_held can be called.
ScriptCode* heldSnippet = nullptr;
PyObject* DropHeldSnippet(PyObject*, PyObject*) {
  *heldSnippet = ScriptCode();
  Py_RETURN_NONE;
}

TEST_F(ScriptHostTest, SnippetMayReleaseItsOwnCodeWhileRunning) {
  Start();
  // The function object keeps a pointer to this definition and stays in the main namespace until
  // the host shuts down, after the test body has ended, so the definition has to be static.
  static PyMethodDef drop = {"drop_held", DropHeldSnippet, METH_NOARGS, nullptr};
  PyObject* function = PyCFunction_New(&drop, nullptr);
  PyDict_SetItemString(PyModule_GetDict(PyImport_AddModule("__main__")), "drop_held", function);
  // The dictionary took its own reference, so the one from creation is given back.
  Py_DECREF(function);
  // The first line of the snippet drops the caller's hold on the code being run. The second still
  // needs that code's constants and the nested code of the comprehension, so it works only if
  // RunSnippet keeps its own reference for the length of the run.
  ScriptCode code = ScriptHost::CompileSnippet("<mouse fun quit>", "drop_held()\nafter = [i * 2 for i in 'abc']\n");
  heldSnippet = &code;
  ScriptHost::RunSnippet(code);
  heldSnippet = nullptr;
  EXPECT_TRUE(code.Empty());
  EXPECT_EQ(Py("after"), "['aa', 'bb', 'cc']");
}

TEST_F(ScriptHostTest, ScriptCodeHeldPastShutDownIsReleasedBeforeFinalising) {
  const size_t before = ScriptCode::LiveCount();
  Start();
  ScriptCode a = ScriptHost::CompileSnippet("", "x = 1");
  ScriptCode b = a;
  ScriptCode c = ScriptHost::CompileSnippet("", "y = 2");
  ScriptCode moved = std::move(c);
  EXPECT_TRUE(c.Empty());
  // Copies count separately and empty objects do not: a, b and moved make three, while c gave its
  // code away. Emptying b then leaves two, although a still holds the same code.
  EXPECT_EQ(ScriptCode::LiveCount(), before + 3);
  b = ScriptCode();
  EXPECT_EQ(ScriptCode::LiveCount(), before + 2);
  host.reset();
  // Shutting down empties the objects that are still held, so their later destructors have no
  // Python reference to release once the interpreter is gone.
  EXPECT_EQ(ScriptCode::LiveCount(), 0u);
  EXPECT_TRUE(a.Empty());
  EXPECT_TRUE(moved.Empty());
  ScriptHost::RunSnippet(a);  // nothing, no interpreter touched
  // A new interpreter starts cleanly after the old one.
  Start();
  EXPECT_EQ(Py("'x' in globals()"), "False");
  EXPECT_FALSE(ScriptHost::CompileSnippet("", "x = 1").Empty());
}

TEST_F(ScriptHostTest, ShutDownCollectsIntoTheDebugChannelAndOnlyThere) {
  Start();
  // The object refers to itself, so deleting the name does not free it, and with automatic
  // collection off it waits for the one at shut-down. Leak debugging then prints a "gc:
  // collectable" line for it.
  ScriptHost::RunStatement("class Node: pass\nn = Node()\nn.self = n\ndel n\n");
  log.text.clear();
  host.reset();
  EXPECT_NE(log.text.find("gc: collectable <Node "), std::string::npos) << log.text.substr(0, 2000);
  // The interpreter's own final collection adds nothing.
  EXPECT_LT(Count(log.text, "gc: collectable"), 10u) << log.text.substr(0, 2000);
}

TEST_F(ScriptHostTest, OnlyOneHostAtATime) {
  Start();
  // The failed construction must leave the first host registered as the current one.
  EXPECT_THROW(ScriptHost second, Error);
  EXPECT_EQ(ScriptHost::Current(), host.get());
}

}  // namespace
}  // namespace kes::testing

namespace kes::testing {
namespace {

// Runs the probe program with exactly env as its environment; its standard output.
std::string RunProbe(std::vector<std::string> env) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child the write end becomes standard output, and the read end is closed because only
  // the parent reads.
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  // The interpreter keeps some memory until the process ends; sanitizer builds say so.
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  std::vector<char*> envp;
  // The pointers are taken after the last string has been added. Growing env later could move the
  // strings and leave these pointers dangling.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = KES_SCRIPT_PROBE;
  char* argv[] = {program.data(), nullptr};
  pid_t pid;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end must be closed before reading. While it stays open the pipe
  // has a writer, so read would wait forever and not report the end.
  close(fds[1]);
  std::string out;
  char buf[4096];
  // Output is drained before waitpid, since a child that filled the pipe would block and never
  // exit. If the spawn failed, the loop is skipped.
  for (ssize_t n; rc == 0 && (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  if (rc == 0) waitpid(pid, &status, 0);
  // The status comes last, so a clean run ends in "exit 0". A failed spawn or a child killed by a
  // signal gives "exit -1".
  return out + "exit " + std::to_string(rc == 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

TEST(ScriptProbe, InterpreterFindsItsLibraryAndKxItsFunctionsInAnyEnvironment) {
  // Every function registered in this program reaches kx in a program that references none.
  std::vector<std::string> names;
  for (const ScriptFunction& f : ScriptFunctions()) names.push_back(f.name);
  // Registration order may differ between two programs, so the names are compared in sorted order.
  // The newline added in the check below ends the line there, so an extra name in the probe's
  // output fails as well as a missing one.
  std::sort(names.begin(), names.end());
  std::string functions = "functions";
  for (const std::string& n : names) functions += " " + n;
  // One run has no variables at all, not even PATH. The other points the Python variables at
  // folders that do not exist and puts another installation first in PATH. Both must find the
  // library under /usr.
  const std::vector<std::vector<std::string>> environments = {
      {},
      {"PYTHONHOME=/nonexistent", "PYTHONPATH=/nowhere", "PYTHONSTARTUP=/nowhere/start.py",
       "PATH=/root/.pyenv/shims:/root/.pyenv/bin:/usr/local/bin:/usr/bin:/bin", "PYTHONNOUSERSITE=",
       "PYENV_VERSION=3.11.7", "HOME=/root", "PYTHONDONTWRITEBYTECODE=1", "PYTHONUNBUFFERED=1"},
  };
  for (const auto& env : environments) {
    const std::string out = RunProbe(env);
    EXPECT_NE(out.find("prefix /usr\n"), std::string::npos) << out;
    EXPECT_NE(out.find("os /usr/lib/python3.11/os.py\n"), std::string::npos) << out;
    EXPECT_NE(out.find("json {\"a\": [1, 2]}\n"), std::string::npos) << out;
    EXPECT_NE(out.find(functions + "\n"), std::string::npos) << out;
    EXPECT_TRUE(out.ends_with("exit 0")) << out;
  }
}

}  // namespace
}  // namespace kes::testing
