#pragma once
// Stops scripts that would hold the engine: a thread of its own raises an exception inside the
// running snippet or module once it has run longer than a limit (kx.ScriptTimeout, a
// BaseException, so "except Exception" does not keep the loop going), or when asked to from any
// thread or signal handler (KeyboardInterrupt). Main thread only, except InterruptRunningScript.
#include <condition_variable>
#include <mutex>
#include <thread>

typedef struct _object PyObject;

namespace kes {

class ScriptWatchdog {
 public:
  // limitSeconds 0: no limit, only interrupts on request. Needs the running interpreter.
  explicit ScriptWatchdog(double limitSeconds);
  // Stops the thread; before the interpreter is finalised.
  ~ScriptWatchdog();
  ScriptWatchdog(const ScriptWatchdog&) = delete;
  ScriptWatchdog& operator=(const ScriptWatchdog&) = delete;

  // One run of script code, timed from its outermost start. code names the run in the timeout
  // message (its file name); none: a statement.
  class Run {
   public:
    explicit Run(PyObject* code);
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;
  };

 private:
  void Watch();

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

// Interrupts the script running now, if any, with KeyboardInterrupt. Safe in a signal handler.
void InterruptRunningScript();

}  // namespace kes
