#pragma once
// Self-describing text records: entries of length-prefixed names and values,
//   <name length> ' ' <name> ' ' <value length> ' ' <value> CR LF
// held in memory as a FieldMap and written back in byte-wise name order.
// Numbers, colours and vectors are stored as the hexadecimal pairs of their
// little-endian bytes; lists and nested records are record texts as values.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kes {

// Orders names by unsigned bytes; a name sorts before any longer name it begins.
struct ByteLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    if (n) {
      if (int c = std::memcmp(a.data(), b.data(), n)) return c < 0;
    }
    return a.size() < b.size();
  }
};

// name -> value, both arbitrary bytes.
using FieldMap = std::map<std::string, std::string, ByteLess>;

// The key that names a record's kind.
inline constexpr std::string_view kTypeKey = "Type";

// ---- Text form ----

// Reads the entries of a record text. Never fails: damage (a truncated entry, a missing,
// negative or non-numeric length) ends the map with the entries read before it. A later
// entry replaces an earlier one of the same name.
FieldMap ParseRecord(const void* bytes, size_t length);
FieldMap ParseRecord(std::string_view text);
FieldMap ParseRecord(std::span<const uint8_t> bytes);

// The record text of map, entries in map order.
std::string FormatRecord(const FieldMap& map);

// A byte buffer (for example a file of the file table) seen as record text.
inline std::string_view RecordText(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// ---- Entries ----

bool HasField(const FieldMap& map, std::string_view name);
// Names in map order.
std::vector<std::string> ListNames(const FieldMap& map);

// map[name] = text, replacing any value.
void SetText(FieldMap& map, std::string_view name, std::string_view text);
// The value, or the empty text when name is missing.
std::string GetText(const FieldMap& map, std::string_view name);

// map[name] = the n bytes at address as upper-case hexadecimal pairs, in memory order.
void SetBinary(FieldMap& map, std::string_view name, const void* address, size_t n);
// Zeroes the n bytes at address; then, when the value has exactly 2 * n characters, decodes
// each pair (either case; a pair that is not hexadecimal gives 0). A missing entry or a value
// of another length leaves zeros. Returns whether the value had the right length.
bool GetBinary(const FieldMap& map, std::string_view name, void* address, size_t n);

// Typed binary fields: any trivially copyable value (integers, floats, colours, arrays,
// vector structs) stored as its in-memory bytes. A missing or malformed entry reads as
// all-zero bytes. bool is stored as one byte; any non-zero byte reads as true.
template <typename T>
void SetValue(FieldMap& map, std::string_view name, const T& value) {
  static_assert(std::is_trivially_copyable_v<T>);
  if constexpr (std::is_same_v<T, bool>) {
    const uint8_t b = value ? 1 : 0;
    SetBinary(map, name, &b, 1);
  } else {
    SetBinary(map, name, &value, sizeof(T));
  }
}

template <typename T>
T GetValue(const FieldMap& map, std::string_view name) {
  static_assert(std::is_trivially_copyable_v<T> && std::is_default_constructible_v<T>);
  if constexpr (std::is_same_v<T, bool>) {
    uint8_t b;
    GetBinary(map, name, &b, 1);
    return b != 0;
  } else {
    T value{};
    GetBinary(map, name, &value, sizeof(T));
    return value;
  }
}

inline void SetInt32(FieldMap& m, std::string_view name, int32_t v) { SetValue(m, name, v); }
inline int32_t GetInt32(const FieldMap& m, std::string_view name) { return GetValue<int32_t>(m, name); }
inline void SetUInt32(FieldMap& m, std::string_view name, uint32_t v) { SetValue(m, name, v); }
inline uint32_t GetUInt32(const FieldMap& m, std::string_view name) { return GetValue<uint32_t>(m, name); }
inline void SetUInt16(FieldMap& m, std::string_view name, uint16_t v) { SetValue(m, name, v); }
inline uint16_t GetUInt16(const FieldMap& m, std::string_view name) { return GetValue<uint16_t>(m, name); }
inline void SetUInt8(FieldMap& m, std::string_view name, uint8_t v) { SetValue(m, name, v); }
inline uint8_t GetUInt8(const FieldMap& m, std::string_view name) { return GetValue<uint8_t>(m, name); }
inline void SetFloat(FieldMap& m, std::string_view name, float v) { SetValue(m, name, v); }
inline float GetFloat(const FieldMap& m, std::string_view name) { return GetValue<float>(m, name); }
inline void SetBool(FieldMap& m, std::string_view name, bool v) { SetValue(m, name, v); }
inline bool GetBool(const FieldMap& m, std::string_view name) { return GetValue<bool>(m, name); }
// 32-bit ARGB colour.
inline void SetColor(FieldMap& m, std::string_view name, uint32_t argb) { SetValue(m, name, argb); }
inline uint32_t GetColor(const FieldMap& m, std::string_view name) { return GetValue<uint32_t>(m, name); }

// Arrays of floats (vectors, matrices): all of values, or zeros unless the entry holds
// exactly values.size() floats.
void SetFloats(FieldMap& map, std::string_view name, std::span<const float> values);
bool GetFloats(const FieldMap& map, std::string_view name, std::span<float> values);

// ---- Records ----

// A map holding only "Type" = type.
FieldMap NewRecord(std::string_view type);
// The map's "Type" (empty when missing).
std::string RecordType(const FieldMap& map);
bool IsRecordType(const FieldMap& map, std::string_view type);
// The parsed text when its "Type" is type; nothing otherwise.
std::optional<FieldMap> ParseRecordOfType(std::string_view text, std::string_view type);

// ---- Lists ----

// Indexed list item i, named "%d" of i.
std::string ItemName(int i);
std::string GetItem(const FieldMap& map, int i);
void SetItem(FieldMap& map, int i, std::string_view text);
// Items "0", "1", ... up to the first empty or missing one.
std::vector<std::string> GetItems(const FieldMap& map);
// Stores items as "0", "1", ... without gaps.
void SetItems(FieldMap& map, std::span<const std::string> items);
// Named list: every name but "Type", in map order.
std::vector<std::string> ListKeys(const FieldMap& map);

// ---- Objects that pack themselves into records ----

class SELFPACKING {
 public:
  // The object's record text: "Type" and its fields.
  virtual std::string SaveText() const = 0;
  // Reads the fields when text's "Type" is the class's type; otherwise changes nothing.
  virtual void LoadText(std::string_view text) = 0;
  virtual ~SELFPACKING() = default;

 protected:
  SELFPACKING() = default;
  SELFPACKING(const SELFPACKING&) = default;
  SELFPACKING(SELFPACKING&&) = default;
  SELFPACKING& operator=(const SELFPACKING&) = default;
  SELFPACKING& operator=(SELFPACKING&&) = default;
};

// Nested records: a value that is the record text of a map or of an object.
void SetRecord(FieldMap& map, std::string_view name, const FieldMap& record);
void SetRecord(FieldMap& map, std::string_view name, const SELFPACKING& object);
FieldMap GetRecord(const FieldMap& map, std::string_view name);
// object.LoadText(value of name); a missing entry hands it the empty text.
void GetRecord(const FieldMap& map, std::string_view name, SELFPACKING& object);
void SetItem(FieldMap& map, int i, const SELFPACKING& object);

}  // namespace kes
