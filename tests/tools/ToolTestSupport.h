#pragma once
// Running the content tools of the build as programs.
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ArchiveTestSupport.h"

namespace kes::test {

struct ToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// s in single quotes for the shell.
inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs the build's program tool with args; its exit status and what it wrote.
inline ToolRun RunTool(const std::string& tool, const std::vector<std::string>& args) {
  TempDir io;
  std::string command = Quote(std::string(KES_BUILD_DIR) + "/" + tool);
  for (const std::string& a : args) command += " " + Quote(a);
  command += " >" + Quote(io / "out") + " 2>" + Quote(io / "err");
  const int status = std::system(command.c_str());
  ToolRun run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const auto out = ReadFileBytes(io / "out");
  const auto err = ReadFileBytes(io / "err");
  run.out.assign(out.begin(), out.end());
  run.err.assign(err.begin(), err.end());
  return run;
}

}  // namespace kes::test
