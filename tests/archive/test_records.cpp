/*
 * Checks a text format in which a record is a run of entries, each written as name length, name,
 * value length, value and a line end. The parser tables pin down which entries survive damaged
 * input, and the formatter tables pin down the exact output and parse it back. Later tests build
 * on that: binary values as hexadecimal text, records held inside fields of other records, lists
 * with numbered names, and objects that save and load themselves. Since lengths count bytes, a
 * value can hold line ends or a whole record without any escaping, and much of the code relies on
 * this.
 */
#include "archive/Records.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <ostream>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace kes {
namespace {

using namespace std::string_literals;

struct ParseCase {
  const char* what;
  std::string text;
  // For damaged text this holds the entries read before the damage, because parsing stops there
  // and reports no error.
  FieldMap expected;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.what; }

// Test names from the case descriptions.
template <typename Case>
std::string CaseName(const testing::TestParamInfo<Case>& info) {
  // Drops everything but letters and digits, so "one entry" becomes "oneentry". Two descriptions
  // in one table must still differ after that, since GoogleTest requires unique names.
  std::string name;
  for (const char* p = info.param.what; *p; ++p)
    if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
  return name;
}

class ParseRecordTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseRecordTest, GivesTheEntriesBeforeAnyDamage) {
  const ParseCase& c = GetParam();
  EXPECT_EQ(ParseRecord(c.text), c.expected) << c.what;
  // The pointer-and-length and byte-span forms read the same.
  EXPECT_EQ(ParseRecord(c.text.data(), c.text.size()), c.expected) << c.what;
  // The copy gives the same characters as unsigned bytes, the element type the span form takes.
  std::vector<uint8_t> bytes(c.text.begin(), c.text.end());
  EXPECT_EQ(ParseRecord(std::span<const uint8_t>(bytes)), c.expected) << c.what;
}

const FieldMap kTargets = {{"Type", "Targets"}};

// Separators before a length, name or value are skipped, and the value then takes exactly the
// stated number of bytes. In "4 Type 9 Targets\r\n" that is 7 letters plus the line end. With 20
// instead of 9, more is asked for than the 9 bytes left, so the entry is dropped. A value length
// missing at the end of the text counts as 0, while one that is negative or not a number ends
// parsing. Texts with NUL bytes need the s suffix, since a plain literal would stop at the first
// one.
INSTANTIATE_TEST_SUITE_P(
    Records, ParseRecordTest,
    testing::Values(
        ParseCase{"one entry", "4 Type 7 Targets\r\n", kTargets},
        ParseCase{"no line end", "4 Type 7 Targets", kTargets},
        ParseCase{"leading blanks, LF between name and length", "  \r\n4 Type\n7 Targets\r\n", kTargets},
        ParseCase{"tabs and line ends as separators", "\t4\tType\r\n7\r\nTargets\n\n", kTargets},
        ParseCase{"value longer than the bytes left", "4 Type 20 Targets\r\n", {}},
        ParseCase{"value length covers the line end", "4 Type 9 Targets\r\n", {{"Type", "Targets\r\n"}}},
        ParseCase{"later entry replaces earlier", "1 a 1 x\r\n1 a 1 y\r\n", {{"a", "y"}}},
        ParseCase{"empty text", "", {}},
        ParseCase{"separators only", " \t\r\n \r\n", {}},
        ParseCase{"empty name and value", "0  0 \r\n", {{"", ""}}},
        ParseCase{"missing value length at the end reads as 0", "4 Type", {{"Type", ""}}},
        ParseCase{"separators after the name at the end", "4 Type \r\n", {{"Type", ""}}},
        ParseCase{"truncated name", "1 a 1 x\r\n4 Typ", {{"a", "x"}}},
        ParseCase{"value with a later entry's bytes cut off", "1 a 1 x\r\n1 b 5 yy", {{"a", "x"}}},
        ParseCase{"value length with nothing after its separators", "1 a 3   \r\n", {}},
        ParseCase{"negative name length", "1 a 1 x\r\n-3 b 1 y\r\n", {{"a", "x"}}},
        ParseCase{"negative value length", "1 z 1 q\r\n1 a -2 xy\r\n1 b 1 c", {{"z", "q"}}},
        ParseCase{"negative length that would rewind to a good entry", "1 a 1 x\r\n1 b -9 \r\n", {{"a", "x"}}},
        ParseCase{"non-numeric name length", "1 a 1 x\r\nabc", {{"a", "x"}}},
        ParseCase{"non-numeric value length", "1 a b c\r\n", {}},
        ParseCase{"sign without digits", "1 a 1 x\r\n- b 1 y", {{"a", "x"}}},
        ParseCase{"plus sign", "+1 a +1 b", {{"a", "b"}}},
        ParseCase{"minus zero is zero", "-0  0 \r\n", {{"", ""}}},
        ParseCase{"characters after the digits are skipped", "1x a 1y b", {{"a", "b"}}},
        ParseCase{"vertical tab before a number", "\v4 Type 7 Targets", kTargets},
        ParseCase{"length beyond any size", "1 a 1 x\r\n99999999999999999999999999 b", {{"a", "x"}}},
        ParseCase{"value length beyond any size", "1 a 99999999999999999999999999 x", {}},
        ParseCase{"NUL bytes in name and value", "3 k\0y 3 a\0b\r\n"s, {{"k\0y"s, "a\0b"s}}},
        ParseCase{"NUL where a length should be", "1 a 1 x\r\n\0 b"s, {{"a", "x"}}},
        ParseCase{"value with line ends and digits",
                  "5 inner 18 1 a 1 x\r\n1 b 1 y\r\n\r\n",
                  {{"inner", "1 a 1 x\r\n1 b 1 y\r\n"}}}),
    CaseName<ParseCase>);

struct FormatCase {
  const char* what;
  FieldMap map;
  std::string expected;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.what; }

class FormatRecordTest : public testing::TestWithParam<FormatCase> {};

// Parsing starts from the expected text, not from the formatter's output, so matching mistakes in
// the two functions cannot cancel out.
TEST_P(FormatRecordTest, WritesEntriesInByteOrderAndParsesBack) {
  const FormatCase& c = GetParam();
  EXPECT_EQ(FormatRecord(c.map), c.expected) << c.what;
  EXPECT_EQ(ParseRecord(c.expected), c.map) << c.what;
}

// Names are ordered by unsigned byte value, so "10" comes before "2", "Type" before "cinemascope",
// and bytes above 127 come last. Lengths count bytes: the two-byte UTF-8 name is written with
// length 2. An empty name or value still has the blanks around it, which gives "0  0 \r\n".
INSTANTIATE_TEST_SUITE_P(
    Records, FormatRecordTest,
    testing::Values(
        FormatCase{"empty map", {}, ""},
        FormatCase{"empty name and value", {{"", ""}}, "0  0 \r\n"},
        FormatCase{"targets", {{"cinemascope", "01000000"}, {"Type", "Targets"}},
                   "4 Type 7 Targets\r\n11 cinemascope 8 01000000\r\n"},
        FormatCase{"digits before capitals before lower case",
                   {{"filename", "f"}, {"2", "c"}, {"Type", "t"}, {"10", "b"}, {"1", "a"}, {"0", "z"}},
                   "1 0 1 z\r\n1 1 1 a\r\n2 10 1 b\r\n1 2 1 c\r\n4 Type 1 t\r\n8 filename 1 f\r\n"},
        FormatCase{"bytes above 127 sort last", {{"\xC3\xA9", "e"}, {"z", "z"}, {"zz", "y"}},
                   "1 z 1 z\r\n2 zz 1 y\r\n2 \xC3\xA9 1 e\r\n"},
        FormatCase{"multi-digit lengths", {{std::string(12, 'n'), std::string(105, 'v')}},
                   "12 " + std::string(12, 'n') + " 105 " + std::string(105, 'v') + "\r\n"}),
    CaseName<FormatCase>);

// Three levels are stored inside one another: key in list, list in outer. The inner text has to
// come back unchanged, because its own lengths refer to its exact bytes.
TEST(Records, NestedRecordComesBackByteForByte) {
  FieldMap key = NewRecord("Key");
  SetInt32(key, "time", -250);
  SetFloat(key, "value", 1.0f);
  FieldMap list = NewRecord("List");
  SetRecord(list, "0", key);
  FieldMap outer = NewRecord("Outer");
  SetRecord(outer, "Params", list);
  SetText(outer, "name", "x");

  const std::string inner = FormatRecord(list);
  // Makes sure the inner text really has line ends; without them the test would not show that
  // lengths, not line ends, delimit values.
  ASSERT_NE(inner.find("\r\n"), std::string::npos);
  const FieldMap back = ParseRecord(FormatRecord(outer));
  EXPECT_EQ(GetText(back, "Params"), inner);
  EXPECT_EQ(back, outer);
  const FieldMap keyBack = GetRecord(GetRecord(back, "Params"), "0");
  EXPECT_EQ(keyBack, key);
  EXPECT_EQ(GetInt32(keyBack, "time"), -250);
  // A missing record field reads as an empty map, so lookups can be chained without a check in
  // between.
  EXPECT_EQ(GetRecord(back, "missing"), FieldMap());
}

TEST(Records, RandomMapsRoundTrip) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 rng(7);
  auto bytes = [&](size_t n, bool avoidLeadingSeparator) {
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng() & 0xFF);
    // The parser skips separators in front of a name or value, so one that starts with a blank
    // would come back shorter. That is a limit of the format, and the generator avoids such
    // strings.
    if (avoidLeadingSeparator && n && (s[0] == ' ' || s[0] == '\t' || s[0] == '\r' || s[0] == '\n')) {
      s[0] = 'x';
    }
    return s;
  };
  for (int round = 0; round < 200; ++round) {
    FieldMap map;
    const int entries = static_cast<int>(rng() % 8);
    // Names have 0 to 11 bytes and values 0 to 299. A repeated name, such as the empty one,
    // overwrites, so the map may hold fewer entries than drawn.
    for (int i = 0; i < entries; ++i) map[bytes(rng() % 12, true)] = bytes(rng() % 300, true);
    ASSERT_EQ(ParseRecord(FormatRecord(map)), map) << "round " << round;
  }
}

TEST(Records, ParsingIsStableOnGarbage) {
  // Whatever the input, the parsed map formats to a text that parses to the same map.
  std::mt19937 rng(11);
  // Digits, signs and separators are what the parser acts on. Three out of four characters come
  // from here, so many texts get past the first length; the rest are arbitrary bytes.
  const std::string alphabet = "0123456789 \r\n\t-+aT\v";
  for (int round = 0; round < 3000; ++round) {
    std::string text(rng() % 64, '\0');
    for (auto& c : text) c = (rng() % 4) ? alphabet[rng() % alphabet.size()] : static_cast<char>(rng() & 0xFF);
    const FieldMap map = ParseRecord(text);
    // Names and values that come out of the parser never start with a separator, so the round trip
    // needs no exceptions here, unlike in the random map test.
    ASSERT_EQ(ParseRecord(FormatRecord(map)), map) << testing::PrintToString(text);
  }
}

TEST(Records, EveryTruncationKeepsOnlyWholeEntries) {
  const FieldMap full = {{"Type", "Texture"}, {"filename", "ball.png"}, {"mipmaps", "01000000"}, {"nested", "1 a 1 b\r\n"}};
  const std::string text = FormatRecord(full);
  // Includes the empty text and the full one.
  for (size_t n = 0; n <= text.size(); ++n) {
    const FieldMap part = ParseRecord(text.substr(0, n));
    ASSERT_LE(part.size(), full.size());
    for (const auto& [name, value] : part) {
      // A cut right after a name reads as that name with an empty value.
      auto it = full.find(name);
      // A shortened name would not be found here, so this shows that names are kept whole or not
      // at all.
      ASSERT_NE(it, full.end()) << n;
      if (!value.empty()) {
        EXPECT_EQ(value, it->second) << "cut at " << n;
      }
    }
  }
  EXPECT_EQ(ParseRecord(text), full);
}

// ---- Binary fields ----

struct GetBinaryCase {
  std::string value;
  int32_t expected;
  // Reports on the length alone: "0G010000" has a bad digit pair and still gives true.
  bool rightLength;
};

TEST(Records, GetBinaryReadsOnlyValuesOfExactLength) {
  const GetBinaryCase cases[] = {
      {"0500", 0, false},
      {"0500000", 0, false},
      {"050000000", 0, false},
      {"05000000", 5, true},
      {"ffffffff", -1, true},
      {"FFFFFFFF", -1, true},
      {"0A0b0C0d", 0x0D0C0B0A, true},
      {"0G010000", 0x100, true},  // a pair that is not hexadecimal gives 0
      {" 5010000", 0x100, true},
      {"", 0, false},
  };
  for (const auto& c : cases) {
    FieldMap map = {{"n", c.value}};
    // A recognisable filler, so a wrong length is seen to write zeros and not to leave the output
    // alone.
    int32_t out = 0x5A5A5A5A;
    // Four bytes need exactly eight digits, lowest byte first. "0A0b0C0d" gives the bytes 0A 0B 0C
    // 0D and so 0x0D0C0B0A; in "0G010000" the bad pair becomes 00, leaving 0x100.
    EXPECT_EQ(GetBinary(map, "n", &out, 4), c.rightLength) << c.value;
    EXPECT_EQ(out, c.expected) << c.value;
    EXPECT_EQ(GetInt32(map, "n"), c.expected) << c.value;
  }
  int32_t out = 0x5A5A5A5A;
  EXPECT_FALSE(GetBinary(FieldMap{}, "n", &out, 4));
  EXPECT_EQ(out, 0);
  // An empty value counts as absent, even when zero bytes are asked for and the lengths would
  // match.
  EXPECT_FALSE(GetBinary(FieldMap{{"n", ""}}, "n", nullptr, 0));
}

TEST(Records, BinaryEncodings) {
  FieldMap map;
  SetInt32(map, "int", 5);
  SetFloat(map, "float", 1.0f);
  SetUInt16(map, "count", 3);
  SetUInt8(map, "byte", 1);
  SetBool(map, "flag", true);
  SetColor(map, "colour", 0xFF102030u);
  SetInt32(map, "negative", -2);
  const float pair[] = {1.0f, 0.5f};
  SetFloats(map, "floats", pair);
  // Values are upper-case hexadecimal with the lowest byte first. 1.0f has the bits 0x3F800000 and
  // becomes "0000803F"; the colour 0xFF102030 becomes "302010FF". Arrays are their elements
  // written one after another.
  const FieldMap expected = {
      {"int", "05000000"},   {"float", "0000803F"}, {"count", "0300"},         {"byte", "01"},
      {"flag", "01"},        {"colour", "302010FF"}, {"negative", "FEFFFFFF"}, {"floats", "0000803F0000003F"},
  };
  EXPECT_EQ(map, expected);

  const FieldMap back = ParseRecord(FormatRecord(map));
  EXPECT_EQ(GetInt32(back, "int"), 5);
  EXPECT_EQ(GetFloat(back, "float"), 1.0f);
  EXPECT_EQ(GetUInt16(back, "count"), 3);
  EXPECT_EQ(GetUInt8(back, "byte"), 1);
  EXPECT_TRUE(GetBool(back, "flag"));
  EXPECT_EQ(GetColor(back, "colour"), 0xFF102030u);
  EXPECT_EQ(GetInt32(back, "negative"), -2);
  float got[2] = {9, 9};
  EXPECT_TRUE(GetFloats(back, "floats", got));
  EXPECT_EQ(got[0], 1.0f);
  EXPECT_EQ(got[1], 0.5f);
  // A field of another width reads as zeros.
  EXPECT_EQ(GetUInt8(back, "int"), 0);
  EXPECT_EQ(GetInt32(back, "count"), 0);
  // Three floats need 24 digits and the field has 16. The filler shows that the whole output is
  // cleared, not just the part without data.
  float three[3] = {9, 9, 9};
  EXPECT_FALSE(GetFloats(back, "floats", three));
  EXPECT_EQ(three[0] + three[1] + three[2], 0.0f);
}

TEST(Records, TypedValuesOfStructsAndArrays) {
  struct Vector3 {
    float x, y, z;
  };
  FieldMap map;
  // The struct is stored as its 12 bytes in memory, so the order and width of its members are part
  // of the saved format.
  SetValue(map, "pos", Vector3{1.0f, -2.5f, 0.0f});
  SetValue(map, "matrix", std::array<float, 4>{1, 0, 0, 1});
  SetValue(map, "big", int64_t{-1});
  const auto v = GetValue<Vector3>(map, "pos");
  EXPECT_EQ(v.x, 1.0f);
  EXPECT_EQ(v.y, -2.5f);
  EXPECT_EQ(v.z, 0.0f);
  // The extra parentheses keep the commas in the template arguments from splitting the macro's
  // arguments.
  EXPECT_EQ((GetValue<std::array<float, 4>>(map, "matrix")), (std::array<float, 4>{1, 0, 0, 1}));
  EXPECT_EQ(GetValue<int64_t>(map, "big"), -1);
  EXPECT_EQ(GetValue<Vector3>(map, "matrix").x, 0.0f);  // wrong width
  // Any non-zero byte is true; a missing flag is false.
  EXPECT_TRUE(GetBool(FieldMap{{"f", "FF"}}, "f"));
  EXPECT_FALSE(GetBool(FieldMap{{"f", "00"}}, "f"));
  EXPECT_FALSE(GetBool(FieldMap{}, "f"));
}

// ---- Text fields and records ----

TEST(Records, TextFieldsAndTypes) {
  // A new record already holds its type as an ordinary field named "Type", which is why that name
  // turns up in ListNames below.
  FieldMap map = NewRecord("Texture");
  EXPECT_EQ(GetText(map, "Type"), "Texture");
  EXPECT_EQ(GetText(map, "missing"), "");
  EXPECT_FALSE(HasField(map, "missing"));
  SetText(map, "filename", "a.png");
  SetText(map, "filename", "b.png");
  EXPECT_EQ(GetText(map, "filename"), "b.png");
  // An empty field and a missing one both read as "", and HasField is the way to tell them apart.
  SetText(map, "empty", "");
  EXPECT_TRUE(HasField(map, "empty"));
  EXPECT_EQ(ListNames(map), (std::vector<std::string>{"Type", "empty", "filename"}));
  EXPECT_TRUE(IsRecordType(map, "Texture"));
  EXPECT_FALSE(IsRecordType(map, "texture"));
  // An empty text's "Type" reads as the empty text.
  EXPECT_EQ(RecordType(ParseRecord("")), "");
  EXPECT_TRUE(IsRecordType(ParseRecord(""), ""));
  EXPECT_TRUE(ParseRecordOfType(FormatRecord(map), "Texture").has_value());
  EXPECT_FALSE(ParseRecordOfType(FormatRecord(map), "Material").has_value());
  // An empty text has no type, so asking for a named type gives no record instead of an empty one.
  EXPECT_FALSE(ParseRecordOfType("", "Material").has_value());
}

// ---- Lists ----

TEST(Records, IndexedListEndsAtTheFirstGapOrEmptyItem) {
  // Items are fields named "0", "1", "2" and so on, read upwards until one is missing or empty.
  // "3" is therefore lost behind a gap at "2", and "01" is never asked for.
  struct Case {
    const char* what;
    FieldMap map;
    std::vector<std::string> items;
  } cases[] = {
      {"gap after 1", {{"Type", "L"}, {"0", "a"}, {"1", "b"}, {"3", "d"}}, {"a", "b"}},
      {"empty item", {{"0", "a"}, {"1", ""}, {"2", "c"}}, {"a"}},
      {"no item 0", {{"1", "b"}}, {}},
      {"empty map", {}, {}},
      {"leading zero is another name", {{"0", "a"}, {"01", "b"}}, {"a"}},
  };
  for (const auto& c : cases) EXPECT_EQ(GetItems(c.map), c.items) << c.what;
  EXPECT_EQ(GetItem(cases[0].map, 1), "b");
  EXPECT_EQ(GetItem(cases[0].map, 2), "");
}

TEST(Records, IndexedListWritesWithoutGapsAndReadsBackPastNine) {
  std::vector<std::string> items;
  // Twelve items reach names of two digits. In byte order "10" and "11" sort before "2", so this
  // fails if items are read in map order and not by number.
  for (int i = 0; i < 12; ++i) items.push_back("item" + std::to_string(i));
  FieldMap map = NewRecord("TextureList");
  SetItems(map, items);
  EXPECT_EQ(GetItems(ParseRecord(FormatRecord(map))), items);
  EXPECT_EQ(ItemName(10), "10");
  EXPECT_EQ(ItemName(-1), "-1");
  // A negative index is no error; it simply names a field outside the counted list.
  SetItem(map, -1, "x");
  EXPECT_EQ(GetText(map, "-1"), "x");
}

TEST(Records, NamedListSkipsTypeInByteOrder) {
  FieldMap map = NewRecord("SceneList");
  SetText(map, "menu.scn", "m");
  SetText(map, "Level1.scn", "l");
  SetText(map, "arena.scn", "a");
  // Capitals sort before lower case, which puts "Level1.scn" first. The record's own "Type" is
  // left out because it is not an item.
  EXPECT_EQ(ListKeys(map), (std::vector<std::string>{"Level1.scn", "arena.scn", "menu.scn"}));
  EXPECT_TRUE(ListKeys(NewRecord("SceneList")).empty());
}

// ---- SELFPACKING ----

struct KEYPARAMS : SELFPACKING {
  int32_t time = 0;
  float value = 0;
  std::string SaveText() const override {
    FieldMap m = NewRecord("Key");
    SetInt32(m, "time", time);
    SetFloat(m, "value", value);
    return FormatRecord(m);
  }
  void LoadText(std::string_view text) override {
    auto m = ParseRecordOfType(text, "Key");
    // A text of another type leaves the object as it was. Once the type matches, both members are
    // overwritten, with zero for a field that is absent.
    if (!m) return;
    time = GetInt32(*m, "time");
    value = GetFloat(*m, "value");
  }
};

struct TRACKPARAMS : SELFPACKING {
  // The initial values last until a text of the right type is loaded; a missing field then
  // replaces them with empty or zero.
  std::string name = "default";
  uint32_t colour = 0xFFFFFFFF;
  KEYPARAMS first;
  std::vector<KEYPARAMS> keys;
  std::string SaveText() const override {
    FieldMap m = NewRecord("Track");
    SetText(m, "name", name);
    SetColor(m, "colour", colour);
    // The nested object's saved text becomes the value of one field, line ends included.
    SetRecord(m, "first", first);
    FieldMap list = NewRecord("Keys");
    // Indices run from 0 without gaps, as GetItems needs on loading. A saved key is never empty
    // because it has at least its type, so it cannot end the list early.
    for (size_t i = 0; i < keys.size(); ++i) SetItem(list, static_cast<int>(i), keys[i]);
    SetRecord(m, "keys", list);
    return FormatRecord(m);
  }
  void LoadText(std::string_view text) override {
    auto m = ParseRecordOfType(text, "Track");
    // Leaving before the first assignment keeps a rejected text from clearing the keys or changing
    // part of the object.
    if (!m) return;
    name = GetText(*m, "name");
    colour = GetColor(*m, "colour");
    // Loads into the existing member, so with the field missing the nested object gets an empty
    // text and keeps its old values.
    GetRecord(*m, "first", first);
    // Loading replaces the list; without this a second load would append to the keys already
    // there.
    keys.clear();
    // The key is added before its text is read, so an item of another type still takes up a place,
    // with default values.
    for (const std::string& item : GetItems(GetRecord(*m, "keys"))) keys.emplace_back().LoadText(item);
  }
};

TEST(Records, SelfPackingRoundTripsNestedObjects) {
  TRACKPARAMS a;
  a.name = "rise";
  a.colour = 0x80FF0000u;
  a.first.time = 40;
  a.first.value = 0.25f;
  for (int i = 0; i < 3; ++i) {
    a.keys.emplace_back();
    a.keys.back().time = i * 100;
    a.keys.back().value = static_cast<float>(i) / 2;
  }
  const std::string text = a.SaveText();
  TRACKPARAMS b;
  b.LoadText(text);
  EXPECT_EQ(b.name, "rise");
  EXPECT_EQ(b.colour, 0x80FF0000u);
  EXPECT_EQ(b.first.time, 40);
  EXPECT_EQ(b.first.value, 0.25f);
  ASSERT_EQ(b.keys.size(), 3u);
  EXPECT_EQ(b.keys[2].time, 200);
  EXPECT_EQ(b.keys[2].value, 1.0f);
  // Saving the loaded object again covers the members not compared one by one above.
  EXPECT_EQ(b.SaveText(), text);
}

TEST(Records, LoadTextOfAnotherTypeOrDamagedTextChangesNothing) {
  TRACKPARAMS a;
  a.name = "kept";
  a.first.time = 7;
  // The saved text serves as a snapshot of the whole object, nested parts included.
  const std::string before = a.SaveText();
  // The second text has a perfectly good name field, but its type is "Key". In the others the type
  // differs in case, is missing, or is lost to a bad length, such as 20 with fewer bytes left.
  const std::string foreign[] = {"", "4 Type 3 Key\r\n4 name 1 x\r\n", "4 Type 5 track\r\n", "garbage", "-4 Type 5 Track",
                                 "4 Type 20 Track\r\n"};
  for (const auto& text : foreign) {
    a.LoadText(text);
    EXPECT_EQ(a.SaveText(), before) << testing::PrintToString(text);
  }
}

TEST(Records, MissingFieldsOfTheRightTypeReadAsZeroOrEmpty) {
  TRACKPARAMS a;
  a.first.time = 9;
  // Just the type is present, so the name changes from "default" to empty and the colour from
  // 0xFFFFFFFF to 0.
  a.LoadText("4 Type 5 Track\r\n");
  EXPECT_EQ(a.name, "");
  EXPECT_EQ(a.colour, 0u);
  EXPECT_EQ(a.first.time, 9);  // the nested object saw an empty text of no type
  EXPECT_TRUE(a.keys.empty());
}

}  // namespace
}  // namespace kes
