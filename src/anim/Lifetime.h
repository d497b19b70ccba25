#pragma once
// Lets others learn whether an object still exists without owning it. The token belongs to its
// owner's storage: copies and moves of the owner start without one, and assignments keep the
// token of the object assigned to.
#include <memory>

namespace kes {

class LifetimeToken {
 public:
  LifetimeToken() noexcept = default;
  LifetimeToken(const LifetimeToken&) noexcept {}
  LifetimeToken& operator=(const LifetimeToken&) noexcept { return *this; }

  // Expires when the owner is destroyed.
  std::weak_ptr<const void> Watch() const {
    if (!alive_) alive_ = std::make_shared<char>(0);
    return alive_;
  }

 private:
  mutable std::shared_ptr<const char> alive_;
};

}  // namespace kes
