/*
 * Decodes a command file in two layers: ParseCommandFile steps over length-prefixed records, and
 * ParseRecordValues splits each record's body into parameters. A bad record length stops the whole
 * parse, because the start of the next record would be unknown. Damage inside a record costs only
 * values there, and the records after it are still read.
 */
#include "timeline/CommandFile.h"

#include <cstring>
#include <string_view>

#include "archive/ByteReader.h"
#include "platform/Error.h"

namespace kes {

namespace {
constexpr uint8_t kFloatTag = 0xFE;
constexpr uint8_t kIntTag = 0xFF;
constexpr size_t kMinRecord = 5;  // id and time
constexpr int32_t kMaxId = 9;
}  // namespace

ParamList ParseRecordValues(std::span<const uint8_t> v) {
  ParamList params;
  size_t i = 0;
  const size_t n = v.size();
  while (i < n) {
    const uint8_t tag = v[i++];
    if (tag == kFloatTag || tag == kIntTag) {
      if (n - i < 4) {
        params.push_back(Param{});
        continue;
      }
      if (tag == kFloatTag) {
        float f;
        // Copied rather than read through a pointer, because a value can start at an unaligned
        // offset.
        std::memcpy(&f, v.data() + i, 4);
        params.push_back(Param::FromFloat(f));
      } else {
        int32_t k;
        std::memcpy(&k, v.data() + i, 4);
        params.push_back(Param::FromInt(k));
      }
      i += 4;
      continue;
    }
    if (i >= n) {
      params.push_back(Param{});
      break;
    }
    // The high byte comes first: 01 02 announces 258 characters. i is at most n afterwards, so n -
    // i cannot wrap.
    const size_t length = static_cast<size_t>(tag) * 256 + v[i++];
    if (length > n - i) {
      params.push_back(Param{});
      continue;
    }
    params.push_back(Param::FromRecordString(
        std::string_view(reinterpret_cast<const char*>(v.data() + i), length)));
    i += length;
  }
  return params;
}

std::vector<std::unique_ptr<Command>> ParseCommandFile(std::span<const uint8_t> bytes) {
  std::vector<std::unique_ptr<Command>> commands;
  ByteReader reader(bytes);
  while (reader.Remaining() > 0) {
    const int32_t n = reader.Get<int32_t>();
    if (n < 0 || static_cast<size_t>(n) > reader.Remaining()) throw Error("Damaged data");
    const std::span<const uint8_t> record = bytes.subspan(reader.Offset(), static_cast<size_t>(n));
    // Moves past the record before it is examined, so each continue below lands on the next entry.
    reader.SetOffset(reader.Offset() + static_cast<size_t>(n));
    if (record.size() < kMinRecord) continue;
    const int32_t id = static_cast<int8_t>(record[0]);
    if (id < 0 || id > kMaxId) continue;
    int32_t time;
    std::memcpy(&time, record.data() + 1, 4);
    if (auto command = MakeCommand(id, time, ParseRecordValues(record.subspan(kMinRecord)))) {
      commands.push_back(std::move(command));
    }
  }
  return commands;
}

}  // namespace kes
