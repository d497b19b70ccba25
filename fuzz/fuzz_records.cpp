// Fuzz entry for the record parser: any bytes parse without fault, and the parsed map
// formats to a text that parses back to the same map.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "archive/Records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const kes::FieldMap map = kes::ParseRecord(data, size);
  const std::string text = kes::FormatRecord(map);
  if (kes::ParseRecord(text) != map) std::abort();

  // Typed reads of every field and the list readers must stay in bounds.
  for (const auto& [name, value] : map) {
    (void)kes::GetInt32(map, name);
    (void)kes::GetUInt8(map, name);
    (void)kes::GetValue<double>(map, name);
    float v[3];
    (void)kes::GetFloats(map, name, v);
    if (kes::GetRecord(map, name).size() > value.size()) std::abort();
  }
  (void)kes::GetItems(map);
  (void)kes::ListKeys(map);
  return 0;
}
