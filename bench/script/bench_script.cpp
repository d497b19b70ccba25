// Cost of calling into the engine from Python and of running a compiled snippet, each next to
// the interpreter's own equivalent called the same way.
#include <benchmark/benchmark.h>

#include "platform/DebugLog.h"
#include "script/PythonApi.h"
#include "script/ScriptHost.h"

namespace kes {
namespace {

constexpr int kCallsPerSnippet = 1000;

PyObject* MainNamespace() { return PyModule_GetDict(PyImport_AddModule("__main__")); }

// A loop of kCallsPerSnippet calls of function, as a script writes it.
void CallLoop(benchmark::State& state, const char* function) {
  const std::string source = std::string("f = ") + function + "\nfor i in range(" +
                             std::to_string(kCallsPerSnippet) + "):\n    f()\n";
  const ScriptCode loop = ScriptHost::CompileSnippet("<bench>", source);
  for (auto _ : state) ScriptHost::RunSnippet(loop);
  state.SetItemsProcessed(state.iterations() * kCallsPerSnippet);
}

void BM_KxGetFrameTime(benchmark::State& state) { CallLoop(state, "kx.GetFrameTime"); }
BENCHMARK(BM_KxGetFrameTime);

// A built-in C function of the interpreter that takes no arguments and returns a small value.
void BM_BuiltinGcIsEnabled(benchmark::State& state) { CallLoop(state, "gc.isenabled"); }
BENCHMARK(BM_BuiltinGcIsEnabled);


// A one-line snippet through RunSnippet.
void BM_RunSnippet(benchmark::State& state) {
  const ScriptCode code = ScriptHost::CompileSnippet("<bench>", "counter = 1");
  for (auto _ : state) ScriptHost::RunSnippet(code);
}
BENCHMARK(BM_RunSnippet);

// The same code object evaluated directly by the interpreter.
void BM_EvalCodeDirect(benchmark::State& state) {
  const ScriptCode code = ScriptHost::CompileSnippet("<bench>", "counter = 1");
  PyObject* main = MainNamespace();
  for (auto _ : state) {
    PyObject* result = PyEval_EvalCode(code.Code(), main, main);
    Py_XDECREF(result);
    if (PyErr_Occurred()) PyErr_Clear();
  }
}
BENCHMARK(BM_EvalCodeDirect);

}  // namespace
}  // namespace kes

int main(int argc, char** argv) {
  kes::SetLogToStderr(false);
  kes::ScriptHost host;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
