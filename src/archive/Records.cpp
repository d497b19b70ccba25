/*
 * Turns record text into a map of strings and back, with typed access layered on top. Parsing
 * reads a length, then takes that many bytes as they are, first for the name and then for the
 * value. Binary values, list items and nested records have no storage of their own: each is
 * converted to text and stored through SetText, and reading finds the entry by name and converts
 * it back.
 */
#include "archive/Records.h"

#include <charconv>

namespace kes {

namespace {

// Separators skipped before names and lengths.
bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// White space that a "%d" conversion skips before its number.
bool IsNumberSpace(char c) { return IsSeparator(c) || c == '\v' || c == '\f'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void SkipSeparators(const char*& p, const char* end) {
  while (p != end && IsSeparator(*p)) ++p;
}

// Reads a length at p ("%d": optional white space and sign, digits), then skips the rest of
// the token up to the next separator and the separators after it. Returns nothing for damage:
// no digits, or a negative number. Values past SIZE_MAX saturate (no entry can be that long).
std::optional<size_t> ReadLength(const char*& p, const char* end) {
  const char* q = p;
  while (q != end && IsNumberSpace(*q)) ++q;
  bool negative = false;
  if (q != end && (*q == '+' || *q == '-')) {
    negative = *q == '-';
    ++q;
  }
  if (q == end || !IsDigit(*q)) return std::nullopt;
  size_t value = 0;
  bool nonZero = false;
  for (; q != end && IsDigit(*q); ++q) {
    const size_t digit = static_cast<size_t>(*q - '0');
    nonZero |= digit != 0;
    // The limit is tested before multiplying, so the product cannot wrap. Once value is SIZE_MAX
    // it stays there through further digits, and the caller's comparison with the bytes left
    // rejects it.
    value = value > (SIZE_MAX - digit) / 10 ? SIZE_MAX : value * 10 + digit;
  }
  // "-0" counts as 0, while "-5" is damage.
  if (negative && nonZero) return std::nullopt;
  while (q != end && !IsSeparator(*q)) ++q;
  SkipSeparators(q, end);
  p = q;
  return value;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void AppendDecimal(std::string& out, size_t n) {
  // A 64-bit size_t has at most 20 digits, so the conversion fits and its error code can be
  // ignored.
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n);
  (void)ec;
  out.append(buffer, end);
}

}  // namespace

FieldMap ParseRecord(const void* bytes, size_t length) {
  FieldMap map;
  if (!bytes || !length) return map;
  const char* p = static_cast<const char*>(bytes);
  const char* const end = p + length;
  for (;;) {
    SkipSeparators(p, end);
    if (p == end) break;
    const auto nameLength = ReadLength(p, end);
    // Compares with the bytes left instead of adding the length to p, because a huge length would
    // carry the pointer past the end.
    if (!nameLength || *nameLength > static_cast<size_t>(end - p)) break;
    std::string name(p, *nameLength);
    p += *nameLength;
    SkipSeparators(p, end);
    // A text that ends right after a name gives that name an empty value: "4 Name" is a complete
    // entry, not a damaged one.
    size_t valueLength = 0;
    if (p != end) {
      const auto n = ReadLength(p, end);
      if (!n) break;
      valueLength = *n;
    }
    if (valueLength > static_cast<size_t>(end - p)) break;
    map.insert_or_assign(std::move(name), std::string(p, valueLength));
    p += valueLength;
  }
  return map;
}

FieldMap ParseRecord(std::string_view text) { return ParseRecord(text.data(), text.size()); }

FieldMap ParseRecord(std::span<const uint8_t> bytes) { return ParseRecord(bytes.data(), bytes.size()); }

std::string FormatRecord(const FieldMap& map) {
  size_t size = 0;
  // Two lengths of up to 20 digits, three spaces and CR LF come to 45 bytes, so the reserved size
  // covers each entry and out does not grow in the loop.
  for (const auto& [name, value] : map) size += name.size() + value.size() + 46;
  std::string out;
  out.reserve(size);
  for (const auto& [name, value] : map) {
    AppendDecimal(out, name.size());
    out += ' ';
    out += name;
    out += ' ';
    AppendDecimal(out, value.size());
    out += ' ';
    out += value;
    out += "\r\n";
  }
  return out;
}

bool HasField(const FieldMap& map, std::string_view name) { return map.find(name) != map.end(); }

std::vector<std::string> ListNames(const FieldMap& map) {
  std::vector<std::string> names;
  names.reserve(map.size());
  for (const auto& entry : map) names.push_back(entry.first);
  return names;
}

void SetText(FieldMap& map, std::string_view name, std::string_view text) {
  auto it = map.find(name);
  if (it != map.end())
    it->second.assign(text);
  else
    map.emplace(std::string(name), std::string(text));
}

std::string GetText(const FieldMap& map, std::string_view name) {
  auto it = map.find(name);
  return it != map.end() ? it->second : std::string();
}

// An int32_t of 1 on a little-endian machine becomes "01000000": low byte first, but high digit
// first within each byte.
void SetBinary(FieldMap& map, std::string_view name, const void* address, size_t n) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text(2 * n, '0');
  const auto* bytes = static_cast<const uint8_t*>(address);
  for (size_t i = 0; i < n; ++i) {
    text[2 * i] = kHex[bytes[i] >> 4];
    text[2 * i + 1] = kHex[bytes[i] & 15];
  }
  SetText(map, name, text);
}

bool GetBinary(const FieldMap& map, std::string_view name, void* address, size_t n) {
  if (n == 0) return false;
  auto* bytes = static_cast<uint8_t*>(address);
  // Zeroing comes before the lookup, so a failure after it leaves zeros; GetValue relies on this
  // for its uninitialised bool byte.
  std::memset(bytes, 0, n);
  auto it = map.find(name);
  if (it == map.end() || it->second.size() != 2 * n) return false;
  const std::string& text = it->second;
  for (size_t i = 0; i < n; ++i) {
    const int high = HexDigit(text[2 * i]);
    const int low = HexDigit(text[2 * i + 1]);
    // A bad digit spoils only its own pair: "1G2F" gives the bytes 0 and 0x2F, and the result is
    // still true.
    if (high >= 0 && low >= 0) bytes[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return true;
}

void SetFloats(FieldMap& map, std::string_view name, std::span<const float> values) {
  SetBinary(map, name, values.data(), values.size_bytes());
}

bool GetFloats(const FieldMap& map, std::string_view name, std::span<float> values) {
  if (values.empty()) return false;
  return GetBinary(map, name, values.data(), values.size_bytes());
}

FieldMap NewRecord(std::string_view type) {
  FieldMap map;
  SetText(map, kTypeKey, type);
  return map;
}

std::string RecordType(const FieldMap& map) { return GetText(map, kTypeKey); }

// A map without the type key matches only the empty type.
bool IsRecordType(const FieldMap& map, std::string_view type) {
  auto it = map.find(kTypeKey);
  return it != map.end() ? it->second == type : type.empty();
}

// Damaged text still passes if its type entry was read before the damage.
std::optional<FieldMap> ParseRecordOfType(std::string_view text, std::string_view type) {
  FieldMap map = ParseRecord(text);
  if (!IsRecordType(map, type)) return std::nullopt;
  return map;
}

std::string ItemName(int i) { return std::to_string(i); }

std::string GetItem(const FieldMap& map, int i) { return GetText(map, ItemName(i)); }

void SetItem(FieldMap& map, int i, std::string_view text) { SetText(map, ItemName(i), text); }

// Looks up each index by name instead of walking the map, whose byte order puts "10" before "2".
std::vector<std::string> GetItems(const FieldMap& map) {
  std::vector<std::string> items;
  for (int i = 0; i < INT32_MAX; ++i) {
    auto it = map.find(ItemName(i));
    if (it == map.end() || it->second.empty()) break;
    items.push_back(it->second);
  }
  return items;
}

// Storing two items over a list of five replaces 0 and 1 and leaves 2 to 4 for GetItems to find,
// so a shorter list needs a fresh map.
void SetItems(FieldMap& map, std::span<const std::string> items) {
  for (size_t i = 0; i < items.size(); ++i) SetItem(map, static_cast<int>(i), items[i]);
}

std::vector<std::string> ListKeys(const FieldMap& map) {
  std::vector<std::string> keys;
  for (const auto& entry : map)
    if (entry.first != kTypeKey) keys.push_back(entry.first);
  return keys;
}

// The record's own CR LF pairs do not end the outer entry, because the outer length counts them as
// part of the value.
void SetRecord(FieldMap& map, std::string_view name, const FieldMap& record) {
  SetText(map, name, FormatRecord(record));
}

void SetRecord(FieldMap& map, std::string_view name, const SELFPACKING& object) {
  SetText(map, name, object.SaveText());
}

FieldMap GetRecord(const FieldMap& map, std::string_view name) {
  auto it = map.find(name);
  return it != map.end() ? ParseRecord(it->second) : FieldMap();
}

// The view points into the map's own string, so it holds only while that entry is unchanged.
void GetRecord(const FieldMap& map, std::string_view name, SELFPACKING& object) {
  auto it = map.find(name);
  object.LoadText(it != map.end() ? std::string_view(it->second) : std::string_view());
}

void SetItem(FieldMap& map, int i, const SELFPACKING& object) {
  SetText(map, ItemName(i), object.SaveText());
}

}  // namespace kes
