/*
 * Checks how the bytes of a command file become commands on a Timeline, from single tagged values
 * up to whole files. ParseRecordValues is tested alone first; LoadCommandFile is then given
 * entries, each made of a little-endian length, an id byte, a time and the tagged values. Records
 * that can't make a command are skipped in silence, while broken framing or an unsupported effect
 * throws and adds nothing to the list. The last test damages a good file at random, then runs and
 * draws whatever still loads, and accepts no exception but those two errors.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <climits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "timeline/CommandFile.h"
#include "timeline/Timeline.h"
#include "TimelineTesting.h"

namespace kes {
namespace {

using testing::Bytes;
using testing::Cat;
using testing::Entry;
using testing::F;
using testing::I;
using testing::Le32;
using testing::S;

// Both numbers are given by hand, so a case states the conversion it expects instead of repeating
// it. The text ends at its first NUL, which is why the case with a NUL inside builds its Param
// from a std::string.
Param Str(const char* text, int32_t i, float f) { return {text, i, f}; }
// Expected both for a real empty string and for a value that was cut short, so the Param alone
// doesn't tell the two apart.
const Param kEmpty{};

struct ValuesCase {
  const char* name;
  Bytes bytes;
  std::vector<Param> expected;
};

// FF starts a four-byte integer and FE a four-byte float; another first byte is the high half of a
// two-byte string length, so 00 04 means 4 characters. A value that doesn't fit yields one empty
// Param and uses up only its tag or length bytes. Reading then goes on right behind them: FE 00 01
// 'z' gives an empty value, then the string "z".
TEST(CommandFile, RecordValues) {
  const std::vector<ValuesCase> cases = {
      {"string Fade", {0x00, 0x04, 'F', 'a', 'd', 'e'}, {Str("Fade", 0, 0)}},
      {"integer", {0xFF, 0x02, 0x00, 0x00, 0x00}, {Param::FromInt(2)}},
      {"negative integer", I(-5), {{"", -5, -5.0f}}},
      {"float", F(2.75f), {{"", 2, 2.75f}}},
      {"negative float truncates toward zero", F(-2.75f), {{"", -2, -2.75f}}},
      {"float beyond int range saturates", F(1e10f), {{"", INT32_MAX, 1e10f}}},
      {"empty string", S(""), {kEmpty}},
      {"numeric string", S("12.5xyz"), {Str("12.5xyz", 12, 12.5f)}},
      {"leading blanks and sign", S(" -42abc"), {Str(" -42abc", -42, -42.0f)}},
      {"exponent", S("1e3"), {Str("1e3", 1, 1000.0f)}},
      {"no number", S("x7"), {Str("x7", 0, 0.0f)}},
      {"huge integer text saturates", S("99999999999"), {Str("99999999999", INT32_MAX, 1e11f)}},
      {"conversion stops at NUL", S(std::string("7\0 9", 4)), {{std::string("7\0 9", 4), 7, 7.0f}}},
      {"three kinds in a row", Cat({S("ab"), I(-1), F(0.5f)}),
       {Str("ab", 0, 0), Param::FromInt(-1), Param::FromFloat(0.5f)}},
      // FF then only 2 bytes: empty value, then 01 02 is a string tag of 258 bytes.
      {"truncated integer", {0xFF, 0x01, 0x02}, {kEmpty, kEmpty}},
      {"truncated float at the end", {0xFE}, {kEmpty}},
      {"truncated float then a value", {0xFE, 0x00, 0x01, 'z'}, {kEmpty, Str("z", 0, 0)}},
      // Length 5 with 2 bytes left: empty, then 'a' 'b' read as the next length.
      {"string longer than the record", {0x00, 0x05, 'a', 'b'}, {kEmpty, kEmpty}},
      {"string tag as last byte", Cat({I(7), {0x03}}), {Param::FromInt(7), kEmpty}},
      {"high length byte 0xFD, then a string tag as last byte", {0xFD, 0x00, 'q'}, {kEmpty, kEmpty}},
      {"no values", {}, {}},
  };
  for (const ValuesCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ParamList got = ParseRecordValues(c.bytes);
    // This must stop the test on a mismatch, because the loop below uses positions of got to index
    // expected.
    ASSERT_EQ(got.size(), c.expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].text, c.expected[i].text) << i;
      EXPECT_EQ(got[i].asInt, c.expected[i].asInt) << i;
      EXPECT_FLOAT_EQ(got[i].asFloat, c.expected[i].asFloat) << i;
    }
  }
}

// Kept out of the table because NaN is unequal to itself, so the float comparison there would fail
// even on a correct result.
TEST(CommandFile, NanFloatGivesZeroInteger) {
  const ParamList got = ParseRecordValues(F(std::nanf("")));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].asInt, 0);
  EXPECT_TRUE(std::isnan(got[0].asFloat));
}

// An unset error means the load must succeed. The texts are compared after a failure too, so a
// case that throws lists none, even when a good entry came before the damage.
struct FileCase {
  const char* name;
  Bytes bytes;
  std::vector<std::string> logTexts;  // of the commands created, in list order
  std::optional<std::string> error;
};

const std::string kDisable2 = "   Command: @0:01:000 EnableChannel( 2, false )\r\n";
const std::string kClear1 = "   Command: @0:02:000 EnableClear( 1, true )\r\n";

TEST(CommandFile, Files) {
  // The length 0F counts what follows it: 1 id byte, 4 time bytes and two tagged integers of 5
  // bytes each, 15 in all. E8 03 00 00 is 1000 ms.
  const Bytes disable2 = {0x0F, 0x00, 0x00, 0x00, 0x03, 0xE8, 0x03, 0x00, 0x00,
                          0xFF, 0x02, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00};
  const Bytes clear1 = Entry(4, 2000, {I(1), I(1)});
  const std::vector<FileCase> cases = {
      {"empty file", {}, {}, {}},
      {"example entry", disable2, {kDisable2}, {}},
      {"id 5 skipped, the next read", Cat({Entry(5, 10, {I(1), I(1)}), clear1}), {kClear1}, {}},
      {"unused and out-of-range ids skipped",
       Cat({Entry(0, 1, {I(1), I(1)}), Entry(1, 1, {I(1), I(1)}), Entry(6, 1, {I(1), I(1)}),
            Entry(10, 1, {I(1), I(1)}), Entry(-1, 1, {I(1), I(1)}), Entry(127, 1, {I(1), I(1)}),
            clear1}),
       {kClear1}, {}},
      {"records of 4 bytes or fewer skipped",
       Cat({Le32(0), Le32(1), {0x03}, Le32(4), {0x03, 0xE8, 0x03, 0x00}, clear1}), {kClear1}, {}},
      {"too few values skipped", Cat({Entry(3, 5, {I(2)}), Entry(9, 5, {}), clear1}), {kClear1}, {}},
      {"extra values ignored", Entry(4, 2000, {I(1), I(1), S("more"), F(1)}), {kClear1}, {}},
      {"file order kept even when out of time order", Cat({clear1, disable2}),
       {kClear1, kDisable2}, {}},
      {"time stamp of a record with only id and time", Entry(9, 61234, {S("x")}),
       {"   Command: @1:01:234 Script( x )\r\n"}, {}},
      {"negative entry length", Cat({clear1, Le32(0xFFFFFFFF), {0, 0, 0, 0, 0}}), {}, "Damaged data"},
      {"entry past the end", Cat({clear1, Le32(20), {0x03, 0, 0, 0, 0}}), {}, "Damaged data"},
      {"partial length at the end", Cat({clear1, {0x05, 0x00}}), {}, "Damaged data"},
      {"unknown effect", Entry(2, 0, {S("Nope"), I(0), I(10), I(0), I(1)}), {},
       "Unsupported effect \"Nope\""},
  };
  // Declared outside the loop, so the single check at the end covers the loads of all the cases.
  testing::LogCapture log;
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    Timeline timeline;
    try {
      timeline.LoadCommandFile(c.bytes);
      // The streamed text is evaluated only when the check fails, so the optional is read only
      // when it holds a message.
      EXPECT_FALSE(c.error) << "expected " << *c.error;
    } catch (const Error& e) {
      ASSERT_TRUE(c.error) << e.what();
      EXPECT_EQ(e.what(), *c.error);
    }
    std::vector<std::string> texts;
    for (const Command* cmd : timeline.Commands()) texts.push_back(cmd->LogText());
    EXPECT_EQ(texts, c.logTexts);
    // After a load nothing has run yet, so the cursor stands on the first command, or is null for
    // an empty list.
    EXPECT_EQ(timeline.Cursor(), timeline.Commands().empty() ? nullptr : timeline.Commands()[0]);
  }
  EXPECT_EQ(log.text, "");  // loading writes nothing
}

TEST(CommandFile, ExampleEntryDisablesChannelTwoAtOneSecond) {
  const Bytes bytes = {0x0F, 0x00, 0x00, 0x00, 0x03, 0xE8, 0x03, 0x00, 0x00,
                       0xFF, 0x02, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00};
  testing::LogCapture log;
  Timeline timeline;
  // EnableChannel changes only channels that exist, so the slot is created first. Clearing it
  // afterwards leaves the slot in place and still enabled, as the check at 999 needs.
  timeline.ShowOnChannel(2, nullptr);
  timeline.ClearChannel(2);
  timeline.LoadCommandFile(bytes);
  ASSERT_EQ(timeline.CommandCount(), 1u);
  EXPECT_EQ(timeline.Commands()[0]->Time(), 1000);
  timeline.RunDue(999);
  EXPECT_TRUE(timeline.Channels()[2].enabled);
  timeline.RunDue(1000);
  EXPECT_FALSE(timeline.Channels()[2].enabled);
  EXPECT_EQ(log.text, kDisable2);
}

// The second file starts with a valid entry and then gives a length of 99 with no bytes behind it.
// The count stays at 1 because the valid entry is dropped along with the damaged one.
TEST(CommandFile, DamagedFileAddsNothingToALoadedList) {
  testing::LogCapture log;
  Timeline timeline;
  timeline.LoadCommandFile(Entry(4, 2000, {I(1), I(1)}));
  EXPECT_THROW(timeline.LoadCommandFile(Cat({Entry(3, 1, {I(0), I(0)}), Le32(99)})), Error);
  EXPECT_EQ(timeline.CommandCount(), 1u);
}

// The time base moves only the start: 1000 - 100 = 900, while the end is 1000 + 500 = 1500, not
// 900 + 500.
TEST(CommandFile, AnimateOfEveryParamCreatesTheEffectFromItsOwnValues) {
  testing::LogCapture log;
  testing::Journal().clear();
  Timeline timeline;
  // Animate Probe "p" time base 100, duration 500, target 3, channel 1, at 1000 ms.
  timeline.LoadCommandFile(Entry(2, 1000, {S("Probe"), I(100), I(500), I(3), I(1), S("p")}));
  ASSERT_EQ(timeline.CommandCount(), 1u);
  auto* animate = dynamic_cast<const Animate*>(timeline.Commands()[0]);
  ASSERT_NE(animate, nullptr);
  const Effect* e = animate->GetEffect();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Start(), 900);
  EXPECT_EQ(e->End(), 1500);
  EXPECT_EQ(e->Target(), 3);
  EXPECT_EQ(static_cast<const testing::Probe*>(e)->Name(), "p");
  EXPECT_TRUE(TheEffectRegistry().IsLive(e));
}

// The fixed seed makes each run try the same 3000 files, so a failure can be repeated.
TEST(CommandFile, RandomDamageNeverCrashes) {
  const Bytes good = Cat({Entry(2, 0, {S("Probe"), I(0), I(100), I(0), I(1), S("p")}),
                          Entry(3, 10, {I(1), I(0)}), Entry(4, 20, {I(0), I(1)}),
                          Entry(7, 30, {I(1), I(2)}), Entry(8, 40, {I(1), I(2), I(3)}),
                          Entry(9, 50, {S("x = 1")}), Entry(3, 60, {F(1.5f), S("1")})});
  std::mt19937 rng(7);
  testing::LogCapture log;
  for (int round = 0; round < 3000; ++round) {
    Bytes bytes = good;
    const int flips = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < flips; ++i) bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
    // Cutting comes after the flips because it may leave no bytes at all, and the flips take a
    // remainder by the size.
    if (rng() % 3 == 0) bytes.resize(rng() % bytes.size());
    Timeline timeline;
    try {
      timeline.LoadCommandFile(bytes);
      // These steps reach all the times of the undamaged file, 0 to 60, and the end of its Probe
      // at 100. An entry whose time was altered may never come due here.
      for (int32_t now = 0; now <= 100; now += 10) {
        timeline.RunDue(now);
        timeline.DrawChannels(now);
      }
    } catch (const Error& e) {
      const std::string what = e.what();
      // rfind with position 0 is a prefix test; the effect name after it may hold damaged bytes.
      EXPECT_TRUE(what == "Damaged data" || what.rfind("Unsupported effect \"", 0) == 0) << what;
    }
  }
}

}  // namespace
}  // namespace kes
