/*
 * Runs the embedded Python interpreter for the engine, from start to finalisation. The host's
 * constructor starts it, builds the module kx, redirects output, installs the hooks through which
 * the timeline and the scene run script code, and then loads the listed modules. Code runs in the
 * one namespace of __main__, under the watchdog, and ends in ReportScriptError, so no exception
 * stays pending. The static functions rely on the shared current and mainNamespace and do nothing
 * once these are cleared.
 */
#include "script/ScriptHost.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "archive/FileTable.h"
#include "archive/Records.h"
#include "math/MotherOfAll.h"
#include "platform/DebugLog.h"
#include "platform/Error.h"
#include "script/Constants.h"
#include "script/MethodTable.h"
#include "scene/Hooks.h"
#include "script/PythonApi.h"
#include "timeline/Hooks.h"

#ifndef KES_PYTHON_HOME
#define KES_PYTHON_HOME "/usr"
#endif

namespace kes {
namespace {

ScriptHost* current = nullptr;
PyObject* mainNamespace = nullptr;  // the __main__ dictionary while the host runs

constexpr const char* kStatementImport = "import kx";
// Output of print and of the default exception hook goes to the debug channel; flush is
// called by the interpreter itself on its standard streams.
constexpr const char* kStatementOutput =
    "import sys\n"
    "class kx_DebugOutput:\n"
    "\tdef write( self, s ):\n"
    "\t\tkx.DebugOutput( s )\n"
    "\tdef writelines( self, lines ):\n"
    "\t\tfor line in lines:\n"
    "\t\t\tkx.DebugOutput( line )\n"
    "\tdef flush( self ):\n"
    "\t\tpass\n"
    "sys.stderr = sys.stdout = kx_DebugOutput()\n";
// Switches automatic collection off; a collection then happens only on request, as in ShutDown.
constexpr const char* kStatementGc = "import gc\ngc.disable()\ngc.set_debug( gc.DEBUG_LEAK )\n";

constexpr const char* kHookFailed =
    "CRITICAL ERROR==============================================\r\n"
    "Error during calling exception hook\r\n";
constexpr const char* kNoHook =
    "CRITICAL ERROR==============================================\r\n"
    "Cannot call an exception hook\r\n";

constexpr size_t kCompiledHeaderSize = 16;  // magic, flags, and time stamp and size or hash

// A snippet of the timeline: the compiled code of a Script command.
class HostSnippet : public Snippet {
 public:
  explicit HostSnippet(ScriptCode code) : code_(std::move(code)) {}
  void Run() override { ScriptHost::RunSnippet(code_); }

 private:
  ScriptCode code_;
};

// True means failure, after logging it.
bool LogStatus(const PyStatus& status) {
  if (!PyStatus_Exception(status)) return false;
  std::string text = "Kestrane: Cannot start the Python interpreter";
  if (status.func) text += std::string(" (") + status.func + ")";
  if (status.err_msg) text += std::string(": ") + status.err_msg;
  DebugOutput(text + "\r\n");
  return true;
}

bool StartInterpreter() {
  PyPreConfig pre;
  PyPreConfig_InitIsolatedConfig(&pre);
  pre.utf8_mode = 1;
  // Comes before any PyConfig string is set, because converting those bytes would otherwise
  // preinitialise Python with default settings.
  if (LogStatus(Py_PreInitialize(&pre))) return false;

  PyConfig config;
  PyConfig_InitIsolatedConfig(&config);
  // Debian's interpreter and standard library, whatever other Python the environment names.
  PyStatus status = PyConfig_SetBytesString(&config, &config.home, KES_PYTHON_HOME);
  if (!PyStatus_Exception(status))
    status = PyConfig_SetBytesString(&config, &config.program_name, "kestrane");
  // No site module, no written bytecode files and no signal handlers: the interpreter leaves the
  // process and the disk as they are.
  config.site_import = 0;
  config.write_bytecode = 0;
  config.install_signal_handlers = 0;
  config.parse_argv = 0;
  config.pathconfig_warnings = 0;
  // Each step runs only if the one before succeeded, so status holds the first failure. The config
  // is cleared either way.
  if (!PyStatus_Exception(status)) status = Py_InitializeFromConfig(&config);
  PyConfig_Clear(&config);
  return !LogStatus(status);
}

// Has no method table of its own; AddScriptFunctions supplies the functions.
PyModuleDef kxModule = {PyModuleDef_HEAD_INIT, "kx", nullptr, -1, nullptr,
                        nullptr, nullptr, nullptr, nullptr};

// Entering the module in sys.modules is what lets "import kx" find it, so this runs before that
// statement. If a function cannot be added the module is dropped, and the error stays pending for
// StartUp to report.
void CreateModule() {
  PyObject* module = PyModule_Create(&kxModule);
  if (!module) return;
  if (!AddScriptFunctions(module)) {
    Py_DECREF(module);
    return;
  }
  for (const ScriptConstant& c : ScriptConstants()) {
    // Unsigned, so 0x80000000 becomes 2147483648 and not a negative number.
    PyObject* value = PyLong_FromUnsignedLong(c.value);
    if (!value || PyModule_AddObject(module, c.name, value) < 0) {
      Py_XDECREF(value);
      break;
    }
  }
  PyDict_SetItemString(PyImport_GetModuleDict(), "kx", module);
  Py_DECREF(module);
}

// Runs a code object in the main namespace and reports its exception.
void Evaluate(PyObject* code) {
  PyObject* result;
  {
    // The scope ends the watched run before the exception hook is called.
    const ScriptWatchdog::Run run(code);
    result = PyEval_EvalCode(code, mainNamespace, mainNamespace);
  }
  Py_XDECREF(result);
  ScriptHost::ReportScriptError();
}

void RunCompiledModule(const std::string& name, const std::vector<uint8_t>& bytes) {
  const long magic = PyImport_GetMagicNumber();
  bool sameVersion = bytes.size() >= kCompiledHeaderSize;
  // The magic number is stored lowest byte first: 0x0A0D1234 would have to appear as 34 12 0D 0A.
  // The check must precede unmarshalling, as the marshalled code format differs between Python
  // versions. A file that was not found arrives empty and fails on its size.
  for (size_t i = 0; sameVersion && i < 4; ++i)
    sameVersion = bytes[i] == static_cast<uint8_t>(static_cast<unsigned long>(magic) >> (8 * i));
  if (!sameVersion) {
    PyErr_Format(PyExc_ImportError, "bad magic number in %s", name.c_str());
    ScriptHost::ReportScriptError();
    return;
  }
  PyObject* code = PyMarshal_ReadObjectFromString(
      reinterpret_cast<const char*>(bytes.data()) + kCompiledHeaderSize,
      static_cast<Py_ssize_t>(bytes.size() - kCompiledHeaderSize));
  if (code && !PyCode_Check(code)) {
    Py_CLEAR(code);
    PyErr_Format(PyExc_ImportError, "no code object in %s", name.c_str());
  }
  // The report comes first in the condition so that a pending error is always printed, also when
  // code is null.
  if (ScriptHost::ReportScriptError() || !code) {
    Py_XDECREF(code);
    return;
  }
  Evaluate(code);
  Py_DECREF(code);
}

}  // namespace

// "fx\intro\start" gives "start"; a label ending in a backslash gives an empty one, which
// CompileSnippet replaces.
std::string_view SnippetLabel(std::string_view label) {
  const size_t slash = label.rfind('\\');
  return slash == std::string_view::npos ? label : label.substr(slash + 1);
}

// Needs at least one character before the extension, in either case: "a.PYC" passes, ".pyc" does
// not.
bool IsCompiledModuleName(std::string_view name) {
  if (name.size() < 5) return false;
  const std::string_view end = name.substr(name.size() - 4);
  const auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); };
  return end[0] == '.' && lower(end[1]) == 'p' && lower(end[2]) == 'y' &&
         (lower(end[3]) == 'c' || lower(end[3]) == 'o');
}

bool SeedFromEnvironment() {
  const char* text = std::getenv("KESTRANE_SEED");
  if (!text || !*text) return false;
  char* end = nullptr;
  // strtoull sets errno only on failure, so an old value has to be cleared first.
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 0);
  // Base 0 accepts "0x10" as 16 and "010" as 8. The leading minus is tested separately because
  // strtoull accepts it and wraps the value. Trailing characters reject the whole text.
  if (errno != 0 || *end != '\0' || value > 0xFFFFFFFFull || text[0] == '-') {
    DebugOutput(std::string("Kestrane: KESTRANE_SEED \"") + text + "\" is not a 32-bit number\r\n");
    return false;
  }
  MotherOfAll::Global().Seed(static_cast<uint32_t>(value));
  return true;
}

ScriptHost* ScriptHost::Current() { return current; }

const ScriptServices& ScriptHost::CurrentServices() {
  // Lets callers hold a reference even when no host runs.
  static const ScriptServices none;
  return current ? current->services_ : none;
}

ScriptHost::ScriptHost(ScriptServices services) : services_(std::move(services)) {
  // Thrown before current is changed. The destructor does not run for a constructor that throws,
  // so the first host stays in place.
  if (current) throw Error("The script host is already running");
  SeedFromEnvironment();
  // Set before StartUp, because CompileSnippet returns nothing without a current host and StartUp
  // already loads modules.
  current = this;
  StartUp();
}

ScriptHost::~ScriptHost() {
  ShutDown();
  current = nullptr;
}

void ScriptHost::StartUp() {
  if (!StartInterpreter()) return;
  running_ = true;
  ReportScriptError();
  // Both calls return borrowed references, so one is taken for the global; ShutDown gives it back.
  mainNamespace = PyModule_GetDict(PyImport_AddModule("__main__"));
  Py_XINCREF(mainNamespace);
  if (!mainNamespace) {
    ReportScriptError();
    running_ = false;
    Py_FinalizeEx();
    return;
  }
  CreateModule();
  ReportScriptError();
  // Needed before the first statement, since each one opens a watchdog run.
  watchdog_ = std::make_unique<ScriptWatchdog>(services_.scriptTimeout);
  RunStatement(kStatementImport);
  RunStatement(kStatementOutput);
  RunStatement(kStatementGc);
  // Both hooks are in place before the modules load, so a module can already create script
  // commands. A null snippet means nothing was compiled; a compile error has been reported by
  // then.
  SetSnippetCompiler([](const std::string& source, const std::string& label) -> std::unique_ptr<Snippet> {
    ScriptCode code = CompileSnippet(label, source);
    if (!code) return nullptr;
    return std::make_unique<HostSnippet>(std::move(code));
  });
  SetSceneScriptHook([](const std::string& statement) { RunStatement(statement); });
  LoadScriptList();
}

void ScriptHost::LoadScriptList() {
  loaded_.clear();
  std::vector<uint8_t> bytes;
  if (!services_.files || !services_.files->Take("scripts.bin", bytes)) return;
  const FieldMap list = ParseRecord(std::span<const uint8_t>(bytes));
  if (!IsRecordType(list, "ScriptList")) return;
  // Modules run in the order in which ListKeys returns them, all in the same namespace, so later
  // ones see the names of earlier ones.
  for (const std::string& name : ListKeys(list)) LoadScriptModule(name);
}

void ScriptHost::LoadScriptModule(const std::string& name) {
  DebugOutput("Kestrane: Loading Python module \"" + name + "\"\r\n");
  if (!running_) return;
  std::vector<uint8_t> bytes;
  if (services_.files) services_.files->Take(name, bytes);
  if (IsCompiledModuleName(name)) {
    RunCompiledModule(name, bytes);
  } else {
    std::string source(bytes.begin(), bytes.end());
    for (char& c : source) {
      // "x = 1\r\n" becomes "x = 1 \n". Null bytes are replaced too, because CompileSnippet
      // refuses them.
      if (c == '\r' || c == '\0') c = ' ';
    }
    RunSnippet(CompileSnippet(name, source));
  }
  // Recorded even when the module was missing or raised an error.
  loaded_.insert(name);
}

void ScriptHost::ShutDown() {
  if (!running_) return;
  loaded_.clear();
  // The hooks go first, so that no new snippet is compiled while the existing ones are released.
  // Finalising comes last, since every step before it still uses the interpreter.
  SetSnippetCompiler(nullptr);
  SetSceneScriptHook(nullptr);
  // Snippets still held by engine objects die with the interpreter, not after it.
  ScriptCode::ReleaseAll();
  RunStatement("gc.collect()");
  Py_CLEAR(mainNamespace);
  // Without this the interpreter's own final collection lists every object it frees on the
  // process's standard error and keeps them all alive.
  if (PyObject* gc = PyImport_ImportModule("gc")) {
    Py_XDECREF(PyObject_CallMethod(gc, "set_debug", "i", 0));
    Py_DECREF(gc);
  }
  PyErr_Clear();
  running_ = false;
  watchdog_.reset();
  Py_FinalizeEx();
}

ScriptCode ScriptHost::CompileSnippet(std::string_view label, std::string_view source) {
  // Empty source is not an error; RunSnippet skips the empty result.
  if (!current || !current->running_ || source.empty()) return {};
  if (source.find('\0') != std::string_view::npos) {
    PyErr_SetString(PyExc_ValueError, "source code string cannot contain null bytes");
    ReportScriptError();
    return {};
  }
  const std::string text(source);
  std::string name(SnippetLabel(label));
  if (name.empty()) name = "<compiled_code>";
  PyObject* code = Py_CompileStringExFlags(text.c_str(), name.c_str(), Py_file_input, nullptr, -1);
  if (!code) {
    ReportScriptError();
    return {};
  }
  return ScriptCode::Adopt(code);
}

void ScriptHost::RunSnippet(const ScriptCode& code) {
  // The namespace is null after ShutDown, so a late call does nothing.
  if (!code || !mainNamespace) return;
  PyObject* object = code.Code();
  Py_INCREF(object);  // the snippet may destroy the engine object that holds it
  Evaluate(object);
  Py_DECREF(object);
}

void ScriptHost::RunStatement(std::string_view text) {
  if (!mainNamespace) return;
  if (text.find('\0') != std::string_view::npos) {
    PyErr_SetString(PyExc_ValueError, "source code string cannot contain null bytes");
    ReportScriptError();
    return;
  }
  const std::string source(text);
  PyObject* result;
  {
    // There is no code object to name yet, as PyRun_String compiles and runs in one step.
    const ScriptWatchdog::Run run(nullptr);
    result = PyRun_String(source.c_str(), Py_file_input, mainNamespace, mainNamespace);
  }
  Py_XDECREF(result);
  ReportScriptError();
}

bool ScriptHost::ReportScriptError() {
  if (!Py_IsInitialized() || !PyErr_Occurred()) return false;
  PyObject *type, *value, *traceback;
  // Takes the exception out of the interpreter and hands over its three references. A SystemExit
  // goes to the hook like any other exception and does not end the process.
  PyErr_Fetch(&type, &value, &traceback);
  // The pending value may not be an instance yet; the hook expects one.
  PyErr_NormalizeException(&type, &value, &traceback);
  if (traceback && value) PyException_SetTraceback(value, traceback);
  PyObject* hook = PySys_GetObject("excepthook");  // borrowed, from the sys dictionary
  if (hook && PyCallable_Check(hook)) {
    PyObject* args = PyTuple_New(3);
    PyObject* items[3] = {type, value, traceback};
    for (int i = 0; i < 3; ++i) {
      if (!items[i]) {
        items[i] = Py_None;
        Py_INCREF(Py_None);
      }
      PyTuple_SET_ITEM(args, i, items[i]);  // the tuple takes the reference
    }
    PyObject* result = PyObject_CallObject(hook, args);
    if (!result) {
      DebugOutput(kHookFailed);
      // A failure of the hook is dropped, not passed to the hook again.
      PyErr_Clear();
    }
    Py_XDECREF(result);
    Py_DECREF(args);
  } else {
    DebugOutput(kNoHook);
    PyErr_Clear();
    // Without the tuple nobody else owns the three references, so they are released here.
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
  }
  return true;
}

}  // namespace kes
