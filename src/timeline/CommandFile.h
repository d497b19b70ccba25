#pragma once
// The timeline's command file: little-endian entries, each a signed 32-bit byte count n
// and n bytes of record. A record is a signed id byte, a signed 32-bit time in ms and
// tagged values up to its end:
//   0xFE + 4 bytes   float
//   0xFF + 4 bytes   signed integer
//   b, c + bytes     string of b * 256 + c bytes (b below 0xFE), no terminator
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "timeline/Command.h"
#include "timeline/Param.h"

namespace kes {

// The values of one record after its id and time. Never fails: a numeric tag with fewer
// than 4 bytes after it gives the empty value and reading goes on after the tag; a string
// longer than what is left gives the empty value and reading goes on after its length
// bytes; a string tag that is the last byte gives the empty value and ends the list.
ParamList ParseRecordValues(std::span<const uint8_t> values);

// The commands of a whole file, in file order. Records of 4 bytes or fewer, with an id
// outside 0..9, unregistered or too few values are skipped. A negative entry length, one
// that runs past the end, or a partial length at the end throws "Damaged data"; a
// command constructor may throw its own message ("Unsupported effect ...").
std::vector<std::unique_ptr<Command>> ParseCommandFile(std::span<const uint8_t> bytes);

}  // namespace kes
