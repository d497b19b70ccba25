#include "script/Watchdog.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/DebugLog.h"
#include "script/PythonApi.h"

namespace kes {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kTick = std::chrono::milliseconds(20);

// What the watchdog thread sees of the main thread's runs.
std::atomic<uint64_t> runId{0};       // counts outermost runs
std::atomic<int64_t> runStart{0};     // nanoseconds on the steady clock; 0 while no script runs
std::atomic<bool> interruptWanted{false};
std::atomic<uintptr_t> tripReason{0};  // the run's number and whether a signal asked (Pack)
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int64_t>::is_always_lock_free &&
              std::atomic<uintptr_t>::is_always_lock_free);

// The interpreter notices a signal between two instructions only when the signal arrives in the
// main thread, even in code that never gives up the interpreter: the watchdog sends this one to
// the main thread, and the script-level handler the host sets for it raises the exception.
int TripSignal() { return SIGRTMAX; }
pthread_t mainThread;

// Main thread only.
int depth = 0;
PyObject* runCode = nullptr;  // borrowed for the run
PyObject* timeoutType = nullptr;
double limit = 0;

int64_t Now() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

uintptr_t Pack(uint64_t id, bool signal) { return static_cast<uintptr_t>(id << 1 | signal); }

PyObject* OnTrip(PyObject*, PyObject*) {
  const uintptr_t reason = tripReason.exchange(0);
  if (reason == 0 || runStart.load() == 0 || runId.load() != reason >> 1) Py_RETURN_NONE;  // that run is over
  if (reason & 1) {
    PyErr_SetString(PyExc_KeyboardInterrupt, "the engine was asked to quit");
    return nullptr;
  }
  std::string name = "statement";
  if (runCode) {
    PyObject* file = PyObject_GetAttrString(runCode, "co_filename");
    if (file && PyUnicode_Check(file))
      if (const char* text = PyUnicode_AsUTF8(file)) name = text;
    Py_XDECREF(file);
    PyErr_Clear();
  }
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%g", limit);
  PyErr_SetString(timeoutType ? timeoutType : PyExc_TimeoutError,
                  ("script \"" + name + "\" ran longer than " + seconds + " seconds").c_str());
  return nullptr;
}

PyMethodDef onTripMethod = {"watchdog", OnTrip, METH_VARARGS, nullptr};

// _signal.signal(TripSignal(), handler) (not the signal module, whose import leaves garbage);
// false when the interpreter refuses.
bool SetTripHandler(PyObject* handler) {
  PyObject* module = PyImport_ImportModule("_signal");
  PyObject* result = module ? PyObject_CallMethod(module, "signal", "iO", TripSignal(), handler) : nullptr;
  Py_XDECREF(result);
  Py_XDECREF(module);
  PyErr_Clear();
  return result != nullptr;
}

void Trip(uintptr_t reason) {
  tripReason = reason;
  pthread_kill(mainThread, TripSignal());
}

}  // namespace

ScriptWatchdog::ScriptWatchdog(double limitSeconds) {
  limit = limitSeconds > 0 ? limitSeconds : 0;
  timeoutType = PyErr_NewExceptionWithDoc("kx.ScriptTimeout", "A script ran longer than the engine allows.",
                                          PyExc_BaseException, nullptr);
  PyObject* handler = PyCFunction_New(&onTripMethod, nullptr);
  if (!handler || !SetTripHandler(handler)) DebugOutput("Kestrane: The script watchdog cannot interrupt scripts\r\n");
  Py_XDECREF(handler);
  PyErr_Clear();
  interruptWanted = false;
  tripReason = 0;
  mainThread = pthread_self();
  thread_ = std::thread([this] { Watch(); });
}

ScriptWatchdog::~ScriptWatchdog() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
  if (PyObject* signal = PyImport_ImportModule("_signal")) {
    // Ignored rather than the default action, which would end the process for a late one.
    if (PyObject* ignore = PyObject_GetAttrString(signal, "SIG_IGN")) {
      SetTripHandler(ignore);
      Py_DECREF(ignore);
    }
    Py_DECREF(signal);
  }
  PyErr_Clear();
  Py_CLEAR(timeoutType);
}

void ScriptWatchdog::Watch() {
  const auto limitNs = static_cast<int64_t>(limit * 1e9);
  uint64_t firedFor = 0;  // the run last interrupted for its time, and when
  int64_t firedAt = 0;
  std::unique_lock lock(mutex_);
  while (!wake_.wait_for(lock, kTick, [this] { return stop_; })) {
    const uint64_t id = runId.load();
    const int64_t start = runStart.load();
    const bool running = start != 0 && id == runId.load();
    const bool wanted = interruptWanted.exchange(false);
    if (!running) continue;
    if (wanted) {
      Trip(Pack(id, true));
      continue;
    }
    // A run that catches the exception and goes on is interrupted again after each limit.
    const int64_t now = Now();
    if (limitNs > 0 && now - (firedFor == id ? firedAt : start) >= limitNs) {
      Trip(Pack(id, false));
      firedFor = id;
      firedAt = now;
    }
  }
}

ScriptWatchdog::Run::Run(PyObject* code) {
  if (depth++ > 0) return;
  runCode = code;
  runId.fetch_add(1);
  runStart = Now();
}

ScriptWatchdog::Run::~Run() {
  if (--depth > 0) return;
  runStart = 0;
  runCode = nullptr;
}

void InterruptRunningScript() { interruptWanted = true; }

}  // namespace kes
