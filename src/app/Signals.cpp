#include "app/Signals.h"

#include <atomic>
#include <csignal>

#include "script/Watchdog.h"

namespace kes {
namespace {

std::atomic<int> signalled{0};
static_assert(std::atomic<int>::is_always_lock_free);

void OnQuitSignal(int number) {
  if (signalled.exchange(number) != 0) {
    // The second one: the default action, delivered once this handler returns.
    std::signal(number, SIG_DFL);
    std::raise(number);
    return;
  }
  InterruptRunningScript();
}

}  // namespace

void InstallQuitSignals() {
  struct sigaction action {};
  action.sa_handler = OnQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool QuitSignalled() { return signalled.load() != 0; }

}  // namespace kes
