/*
 * Hands a web or mail address to a configurable opener program run as a child process. The address
 * is filtered first, then the program name is copied under the lock and spawned with the address
 * as its one argument. A detached thread then waits for the child, so it leaves no zombie.
 */
#include "platform/ShellOpen.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

extern char** environ;

namespace kes {
namespace {

std::mutex openerMutex;
std::string opener = "xdg-open";

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    // Only text is folded, so prefix must already be lower case.
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool IsOpenableAddress(std::string_view address) {
  size_t scheme = 0;
  for (std::string_view s : {"http:", "https:", "mailto:"}) {
    if (StartsWithNoCase(address, s)) scheme = s.size();
  }
  // A bare "mailto:" is 7 characters, equal to scheme, and is refused.
  if (scheme == 0 || address.size() == scheme) return false;
  for (char c : address) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  return true;
}

void SetShellOpener(std::string program) {
  std::lock_guard lock(openerMutex);
  opener = std::move(program);
}

bool ShellOpen(std::string_view address) {
  if (!IsOpenableAddress(address)) return false;
  std::string program;
  {
    // Copying the name lets the lock go before the spawn.
    std::lock_guard lock(openerMutex);
    program = opener;
  }
  std::string argument(address);
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid;
  const int rc = program.find('/') == std::string::npos
                     ? posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ)
                     : posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  if (rc != 0) return false;
  std::thread([pid] {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace kes
