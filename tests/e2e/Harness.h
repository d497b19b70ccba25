#pragma once
// End-to-end runs of the engine: a test names the files of a game (archive name -> bytes), the
// harness packs them into a container with the archive's writer and runs
//   kestrane --data CONTAINER --headless --no-dialog --dump-to-avi --log LOG [extra args]
// in a fresh working folder, then hands back the exit status, the log bytes and the output streams.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kes::e2e {

// Archive name ('\' or '/' separators) -> file bytes.
using GameFiles = std::map<std::string, std::string>;

// A signal sent to the engine once its log holds afterLogText (and the signal before it was sent),
// delayMs later.
struct SignalStep {
  std::string afterLogText;
  int number = 0;
  int delayMs = 0;
};

struct RunOptions {
  std::vector<std::string> extraArgs;  // appended after the standard options
  std::vector<SignalStep> signals;     // sent in order during the run
  int timeoutSeconds = 120;            // the engine is killed after this long
  // Working folder of the run (frame dumps land here); kept afterwards. Empty: a temporary folder
  // that is removed after the run.
  std::string workDir;
};

struct EngineRun {
  int exitCode = -1;  // the exit status; 128 + signal number if the engine was killed
  bool timedOut = false;
  std::string log;     // bytes of the --log file
  std::string out;     // standard output
  std::string err;     // standard error
  std::string container;  // path of the container that was run (gone if the folder was temporary)
};

// ${KES_BUILD_DIR}/kestrane
std::string EnginePath();
bool EngineBuilt();

// One Script command (id 9) of "demo_script.bin": its time and source text.
std::string ScriptEntry(int32_t time, const std::string& source);
// One field of a self-describing record, as its text form writes it.
std::string Record(const std::string& name, const std::string& value);

// The bytes of a container holding files (stored RAR archive, scrambled, with its trailer).
std::string MakeContainerBytes(const GameFiles& files);

// Packs files into a container and runs the engine on it.
EngineRun RunEngine(const GameFiles& files, const RunOptions& options = {});

// Runs the engine on container bytes as given (for damaged containers).
EngineRun RunEngineOnBytes(const std::string& containerBytes, const RunOptions& options = {});

// Runs a program with the game appended (build/quillmoor) with the standard options.
EngineRun RunProgram(const std::string& program, const RunOptions& options = {});

// Every test that needs the engine starts with this.
#define KES_REQUIRE_ENGINE()                                                                 \
  do {                                                                                       \
    if (!::kes::e2e::EngineBuilt()) GTEST_SKIP() << "engine not built: " << ::kes::e2e::EnginePath(); \
  } while (0)

}  // namespace kes::e2e
