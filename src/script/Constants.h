#pragma once
// The integer constants of the module kx, in the order they are added.
#include <cstdint>
#include <span>

namespace kes {

struct ScriptConstant {
  const char* name;
  uint32_t value;
  const char* group;
};

// Filled on first use.
std::span<const ScriptConstant> ScriptConstants();

// The number of key names at the start of the table.
inline constexpr size_t kKeyConstantCount = 144;

}  // namespace kes
