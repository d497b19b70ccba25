/*
 * Packs a game into a container, runs the engine on it as a child process and collects what it
 * leaves behind. RunEngine builds the container bytes and hands them to RunEngineOnBytes, which
 * writes them into the run's folder through a callback; RunProgram skips that step. Both end in
 * Run, which picks the folder, puts the command line together and calls RunProcess. There one loop
 * drains both output pipes, sends the requested signals and keeps the deadline. The log is read
 * back before a temporary folder is deleted.
 */
#include "Harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "archive/ContainerWriter.h"

namespace kes::e2e {
namespace {

namespace fs = std::filesystem;

// A file that can't be opened gives an empty string, which lets RunProcess poll the log before the
// engine has created it.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

fs::path MakeTempDir() {
  std::string pattern = (fs::temp_directory_path() / "kes-e2e-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// Runs argv in dir with stdout and stderr captured; kills the process group after timeoutSeconds.
void RunProcess(const std::vector<std::string>& argv, const fs::path& dir, const RunOptions& options,
                const fs::path& log, EngineRun& run) {
  const int timeoutSeconds = options.timeoutSeconds;
  int outPipe[2], errPipe[2];
  // The close-on-exec flag is not copied by dup2: after execv the child keeps its standard streams
  // but none of the original pipe ends.
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<char*> args;
  // The pointers refer to the strings in argv, which must stay unchanged until execv. The list is
  // built before fork, so the child needs no allocation.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Set here and again in the parent, since either may run first; the group has to exist before
    // kill(-pid) can reach it.
    setpgid(0, 0);
    dup2(outPipe[1], STDOUT_FILENO);
    dup2(errPipe[1], STDERR_FILENO);
    const int devNull = open("/dev/null", O_RDONLY);
    if (devNull >= 0) dup2(devNull, STDIN_FILENO);
    // The folder changes before execv, so relative paths, game.dat among them, are resolved inside
    // dir. _exit avoids flushing stdio buffers inherited from the parent.
    if (chdir(dir.c_str()) != 0) _exit(127);
    execv(args[0], args.data());
    _exit(127);
  }
  setpgid(pid, pid);
  // While the parent held a write end, read would never report end of file and the loop would run
  // until the timeout.
  close(outPipe[1]);
  close(errPipe[1]);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open = 2;
  size_t nextSignal = 0;
  // Holds the moment the signal is due, delayMs after its text was noticed. The zero time point
  // means the text has not been seen yet.
  std::chrono::steady_clock::time_point signalAt{};  // when the next signal's text was seen
  while (open > 0) {
    const auto now = std::chrono::steady_clock::now();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    if (left.count() <= 0) {
      run.timedOut = true;
      // The negative pid addresses the whole group, so helpers started by the program end as well.
      kill(-pid, SIGKILL);
      break;
    }
    int wait = static_cast<int>(left.count());
    if (nextSignal < options.signals.size()) {
      const SignalStep& step = options.signals[nextSignal];
      if (signalAt == std::chrono::steady_clock::time_point{} && ReadAll(log).find(step.afterLogText) != std::string::npos)
        signalAt = now + std::chrono::milliseconds(step.delayMs);
      if (signalAt != std::chrono::steady_clock::time_point{} && now >= signalAt) {
        // Goes to the program alone, not to its group. With delayMs 0 it is sent in the same pass
        // that finds the text.
        kill(pid, step.number);
        ++nextSignal;
        signalAt = {};
      }
      // Growth of the log doesn't wake poll, so the wait is capped at 20 ms while signals are
      // outstanding.
      wait = std::min(wait, 20);
    }
    if (poll(fds, 2, wait) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      // A hang-up counts as readable: remaining bytes are drained first, then read returns 0 and
      // the pipe is closed. poll ignores entries whose fd is -1.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (pollfd& p : fds)
    if (p.fd >= 0) close(p.fd);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // An exit status of 3 stays 3, while death by SIGKILL (9) becomes 137.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

}  // namespace

std::string EnginePath() { return std::string(KES_BUILD_DIR) + "/kestrane"; }

bool EngineBuilt() { return access(EnginePath().c_str(), X_OK) == 0; }

// The size prefix leaves out its own four bytes, and the source length is stored high byte first,
// unlike the other numbers. "start()" gives a record of 1 + 4 + 2 + 7 = 14 bytes, 18 with the
// prefix. Two length bytes limit the source to 65535 bytes.
std::string ScriptEntry(int32_t time, const std::string& source) {
  auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  const std::string record = std::string(1, char(9)) + le32(static_cast<uint32_t>(time)) + char(source.size() >> 8) +
                             char(source.size() & 0xFF) + source;
  return le32(static_cast<uint32_t>(record.size())) + record;
}

// Record("Type", "ScriptList") gives "4 Type 10 ScriptList" and a line end.
std::string Record(const std::string& name, const std::string& value) {
  return std::to_string(name.size()) + " " + name + " " + std::to_string(value.size()) + " " + value + "\r\n";
}

std::string MakeContainerBytes(const GameFiles& files) {
  std::vector<ArchiveFile> entries;
  for (const auto& [name, bytes] : files) entries.push_back({name, std::vector<uint8_t>(bytes.begin(), bytes.end())});
  const std::vector<uint8_t> container = MakeContainer({}, WriteStoredArchive(entries));
  return std::string(container.begin(), container.end());
}

EngineRun RunEngine(const GameFiles& files, const RunOptions& options) {
  return RunEngineOnBytes(MakeContainerBytes(files), options);
}

namespace {

// program [first...] --headless --no-dialog --dump-to-avi --log LOG [extra...] in the run's folder;
// prepare writes what the run needs into the folder first.
EngineRun Run(const std::string& program, std::vector<std::string> first, const RunOptions& options,
              const std::function<void(const fs::path& dir, EngineRun& run)>& prepare) {
  const bool temporary = options.workDir.empty();
  const fs::path dir = temporary ? MakeTempDir() : fs::path(options.workDir);
  fs::create_directories(dir);
  EngineRun run;
  if (prepare) prepare(dir, run);
  const fs::path log = dir / "kestrane.log";
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), first.begin(), first.end());
  for (const char* a : {"--headless", "--no-dialog", "--dump-to-avi", "--log"}) argv.push_back(a);
  argv.push_back(log.string());
  argv.insert(argv.end(), options.extraArgs.begin(), options.extraArgs.end());
  RunProcess(argv, dir, options, log, run);
  run.log = ReadAll(log);
  if (temporary) {
    // With an error code, remove_all doesn't throw for a file it can't delete, so the finished
    // run's result still gets returned.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  return run;
}

}  // namespace

EngineRun RunEngineOnBytes(const std::string& containerBytes, const RunOptions& options) {
  const std::string name = "game.dat";
  // The command line carries the bare name, which works because the child starts in dir. The
  // stream closes when the callback returns, before the engine is launched.
  return Run(EnginePath(), {"--data", name}, options, [&](const fs::path& dir, EngineRun& run) {
    run.container = (dir / name).string();
    std::ofstream out(run.container, std::ios::binary | std::ios::trunc);
    out.write(containerBytes.data(), static_cast<std::streamsize>(containerBytes.size()));
  });
}

EngineRun RunProgram(const std::string& program, const RunOptions& options) {
  return Run(program, {}, options, {});
}

}  // namespace kes::e2e
