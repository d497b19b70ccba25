/*
 * Builds binary test input by appending the raw bytes of each value to one growing vector, with no
 * padding between fields. The calls return the builder itself, so a stream is written as one chain
 * in field order. Values keep the host's byte order, which makes the streams little-endian on a
 * little-endian host.
 */
#pragma once
// Little-endian byte streams for controller stream tests.
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "anim/Keys.h"

namespace kes::test {

struct StreamBuilder {
  std::vector<uint8_t> bytes;

  template <typename T>
  StreamBuilder& Put(T value) {
    static_assert(std::is_trivially_copyable_v<T>);
    uint8_t raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    bytes.insert(bytes.end(), raw, raw + sizeof(T));
    return *this;
  }
  StreamBuilder& Key(uint8_t type, float v, float v1 = 0, float v2 = 0) {
    return Put(type).Put(v).Put(v1).Put(v2);
  }
  StreamBuilder& Vec(Vec3 v) { return Put(v.x).Put(v.y).Put(v.z); }
  StreamBuilder& Key(uint8_t type, Vec3 v, Vec3 v1 = {}, Vec3 v2 = {}) {
    return Put(type).Vec(v).Vec(v1).Vec(v2);
  }
  StreamBuilder& Append(const StreamBuilder& other) {
    bytes.insert(bytes.end(), other.bytes.begin(), other.bytes.end());
    return *this;
  }
};

// A scalar stream: flags, count, times, keys.
struct ScalarKey {
  int32_t time;
  uint8_t type;
  float value, value1 = 0, value2 = 0;
};

// Times and keys are two separate blocks, hence two passes over the list. A stream of n keys takes
// 3 + 17n bytes.
inline StreamBuilder ScalarStream(uint8_t flags, std::initializer_list<ScalarKey> keys) {
  StreamBuilder s;
  s.Put(flags).Put(static_cast<uint16_t>(keys.size()));
  for (const auto& k : keys) s.Put(k.time);
  for (const auto& k : keys) s.Key(k.type, k.value, k.value1, k.value2);
  return s;
}

}  // namespace kes::test
