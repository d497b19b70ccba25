// The reset registry: members released newest first and restored oldest first; a member gone
// before its turn is skipped.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/DeviceReset.h"

namespace kes {
namespace {

TEST(DeviceReset, ReleaseNewestFirstRestoreOldestFirstSkippingMembersThatLeft) {
  std::string calls;
  auto member = [&calls](char name) {
    return std::make_unique<DeviceResetHook>([&calls, name] { calls += std::string("-") + name; },
                                             [&calls, name] { calls += std::string("+") + name; });
  };
  auto a = member('a');
  std::unique_ptr<DeviceResetHook> b;
  // c's release destroys b, whose turn comes after c's.
  DeviceResetHook c([&] {
    calls += "-c";
    b.reset();
  });
  b = member('b');  // joins after c
  {
    auto gone = member('x');
  }
  ReleaseDeviceResources();
  RestoreDeviceResources();
  EXPECT_EQ(calls, "-b-c-a+a");
  calls.clear();
  a.reset();
  ReleaseDeviceResources();
  RestoreDeviceResources();
  EXPECT_EQ(calls, "-c");
}

}  // namespace
}  // namespace kes
