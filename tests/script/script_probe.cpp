// Starts the script host in a program that references nothing of the script functions, and
// prints what the embedded interpreter sees: the standard library it imports and the
// functions of kx. Run by the tests with a clean or a hostile environment.
#include <cstdio>

#include "platform/DebugLog.h"
#include "script/ScriptHost.h"

int main() {
  kes::SetLogToStderr(false);
  kes::SetLogSink([](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); });
  {
    kes::ScriptHost host;
    if (!host.Running()) return 1;
    kes::ScriptHost::RunStatement(
        "import os, json, encodings, sys\n"
        "print('prefix', sys.prefix)\n"
        "print('os', os.__file__)\n"
        "print('json', json.dumps({'a': [1, 2]}))\n"
        "print('functions', ' '.join(sorted(n for n in vars(kx) if callable(getattr(kx, n)))))\n");
  }
  kes::SetLogSink(nullptr);
  return 0;
}
