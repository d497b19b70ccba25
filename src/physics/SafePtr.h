#pragma once
// Intrusive reference counting: an object deletes itself when the last SafePtr lets go.
#include <cstdint>
#include <utility>

namespace kes {

class SafePointee {
 public:
  virtual ~SafePointee() = default;

  void AddReference() { ++referenceCount_; }
  // Deletes the object once the count falls to zero or below.
  void ReleaseReference() {
    if (--referenceCount_ <= 0) delete this;
  }
  int32_t ReferenceCount() const { return referenceCount_; }

 protected:
  SafePointee() = default;
  // A copy is a new object with its own count.
  SafePointee(const SafePointee&) {}
  SafePointee& operator=(const SafePointee&) { return *this; }

 private:
  int32_t referenceCount_ = 0;
};

template <class T>
class SafePtr {
 public:
  SafePtr() = default;
  SafePtr(T* object) : object_(object) {  // NOLINT: implicit from a raw pointer, like the counts it shares
    if (object_) object_->AddReference();
  }
  SafePtr(const SafePtr& other) : SafePtr(other.object_) {}
  template <class U>
  SafePtr(const SafePtr<U>& other) : SafePtr(other.get()) {}
  SafePtr(SafePtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ~SafePtr() { reset(); }

  SafePtr& operator=(const SafePtr& other) {
    SafePtr copy(other);
    swap(copy);
    return *this;
  }
  SafePtr& operator=(SafePtr&& other) noexcept {
    SafePtr taken(std::move(other));
    swap(taken);
    return *this;
  }

  void reset() {
    if (T* object = std::exchange(object_, nullptr)) object->ReleaseReference();
  }
  void swap(SafePtr& other) noexcept { std::swap(object_, other.object_); }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }
  friend bool operator==(const SafePtr& a, const SafePtr& b) { return a.object_ == b.object_; }

 private:
  T* object_ = nullptr;
};

}  // namespace kes
