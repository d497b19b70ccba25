#include <cstdio>

#include "app/App.h"
#include "platform/DebugLog.h"
#include "platform/Memory.h"

int main(int argc, char** argv) {
  kes::SetUpProcessHeap();
  kes::Options options = kes::ParseOptions(argc, argv);
  if (options.help) {
    std::fputs(kes::UsageText(), stdout);
    return 0;
  }
  if (!options.error.empty()) {
    std::fprintf(stderr, "%s\n%s", options.error.c_str(), kes::UsageText());
    return 2;
  }
  if (!options.logPath.empty() && !kes::SetLogFile(options.logPath)) {
    std::fprintf(stderr, "Cannot write the log file %s\n", options.logPath.c_str());
    return 2;
  }
  kes::App app(options);
  const int status = app.Run();
  kes::CloseLogFile();
  return status;
}
