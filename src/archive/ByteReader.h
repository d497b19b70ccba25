#pragma once
// A bounds-checked reader over one byte vector; reading past the end throws "Damaged data".
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

#include "platform/Error.h"

namespace kes {

class ByteReader {
 public:
  explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  void Read(void* destination, size_t n) {
    if (n > bytes_.size() || offset_ > bytes_.size() - n) throw Error("Damaged data");
    if (n) std::memcpy(destination, bytes_.data() + offset_, n);
    offset_ += n;
  }

  // Reads one little-endian value of a trivially copyable type.
  template <typename T>
  T Get() {
    static_assert(std::is_trivially_copyable_v<T>);
    T value;
    Read(&value, sizeof value);
    return value;
  }

  size_t Offset() const { return offset_; }
  void SetOffset(size_t offset) { offset_ = offset; }
  size_t Size() const { return bytes_.size(); }
  size_t Remaining() const { return offset_ < bytes_.size() ? bytes_.size() - offset_ : 0; }

 private:
  std::span<const uint8_t> bytes_;
  size_t offset_ = 0;
};

}  // namespace kes
