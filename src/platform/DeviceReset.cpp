/*
 * Keeps the live hooks in construction order and walks a copy of that list, backwards to release
 * and forwards to restore. Before each call the hook is looked up in the live list, so one that an
 * earlier callback destroyed is skipped, and one added during the walk waits for the next.
 */
#include "platform/DeviceReset.h"

#include <algorithm>
#include <vector>

namespace kes {
namespace {

std::vector<DeviceResetHook*>& Members() {
  static std::vector<DeviceResetHook*> members;
  return members;
}

}  // namespace

DeviceResetHook::DeviceResetHook(std::function<void()> release, std::function<void()> restore)
    : release_(std::move(release)), restore_(std::move(restore)) {
  Members().push_back(this);
}

DeviceResetHook::~DeviceResetHook() { std::erase(Members(), this); }

void ReleaseDeviceResources() {
  // A copy: a release may destroy other members.
  const std::vector<DeviceResetHook*> members = Members();
  for (auto it = members.rbegin(); it != members.rend(); ++it)
    if (std::find(Members().begin(), Members().end(), *it) != Members().end() && (*it)->release_) (*it)->release_();
}

void RestoreDeviceResources() {
  const std::vector<DeviceResetHook*> members = Members();
  for (DeviceResetHook* m : members)
    if (std::find(Members().begin(), Members().end(), m) != Members().end() && m->restore_) m->restore_();
}

}  // namespace kes
