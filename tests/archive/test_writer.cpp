// The container writer: stored RAR 2.9 archives that other readers accept, and container files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unarr.h>

#include <map>

#include "ArchiveTestSupport.h"
#include "archive/ContainerFormat.h"
#include "archive/ContainerWriter.h"
#include "archive/Crc32.h"
#include "archive/FileTable.h"
#include "archive/RarReader.h"
#include "archive/Source.h"

namespace kes {
namespace {

using test::Bytes;

// Every header's HEAD_CRC, checked the way the format defines it.
void ExpectHeaderCrcs(const std::vector<uint8_t>& archive) {
  // The walk starts right behind the marker block, which is skipped without a CRC check.
  size_t p = sizeof kRarMarker;
  // Seven bytes are the shortest header: CRC (2), type (1), flags (2) and size (2), all
  // little-endian.
  while (p + 7 <= archive.size()) {
    const uint16_t crc = uint16_t(archive[p] | archive[p + 1] << 8);
    const uint8_t type = archive[p + 2];
    const uint16_t size = uint16_t(archive[p + 5] | archive[p + 6] << 8);
    // A size below 7 has to end the walk here: `size - 2u` would wrap for 0 or 1, and a size of 0
    // without data would keep p on the same header for good.
    ASSERT_GE(size, 7);
    // The CRC covers the header from its type byte on, so its own two bytes are left out, and only
    // the low 16 bits of the CRC-32 are stored.
    EXPECT_EQ(crc, Crc32(std::span<const uint8_t>(archive.data() + p + 2, size - 2u)) & 0xFFFF)
        << "header at " << p;
    if (type == kRarEndOfArchive) return;
    uint64_t data = 0;
    // Only a file header is followed by data; its packed length sits at offset 7. The top byte is
    // widened before the shift so that it cannot land in the sign bit of an int.
    if (type == kRarFileHeader)
      data = uint32_t(archive[p + 7] | archive[p + 8] << 8 | archive[p + 9] << 16 | uint32_t(archive[p + 10]) << 24);
    p += size + data;
  }
  // Leaving the loop means the bytes ran out before an end block was met.
  ADD_FAILURE() << "no end block";
}

TEST(ContainerWriter, StoredArchiveReadByLibunarr) {
  // 70000 bytes do not fit a 16-bit length. Mixing in i >> 8 makes neighbouring 256-byte rows
  // differ: byte 0 is 0, but byte 256 is 1.
  std::vector<uint8_t> big(70000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i ^ (i >> 8));
  const std::vector<uint8_t> text = Bytes("plain text\r\n");
  // The last name is split into two literals because the b and e of "ber" are hex digits and would
  // be read as part of the \xBC escape.
  const std::vector<ArchiveFile> files = {
      {"Scripts/Main.py", text},
      {"data\\big.bin", big},
      {"empty.txt", {}},
      {"\xC3\xBC" "ber.txt", text},  // non-ASCII: written as a UTF-8 name
  };
  const std::vector<uint8_t> archive = WriteStoredArchive(files);
  ExpectHeaderCrcs(archive);

  std::map<std::string, std::vector<uint8_t>> seen;
  // The stream reads straight from the vector's memory, so archive must stay alive and unchanged
  // until ar_close.
  ar_stream* stream = ar_open_memory(archive.data(), archive.size());
  ASSERT_NE(stream, nullptr);
  ar_archive* ar = ar_open_rar_archive(stream);
  ASSERT_NE(ar, nullptr);
  while (ar_parse_entry(ar)) {
    std::vector<uint8_t> bytes(ar_entry_get_size(ar));
    // libunarr checks each file's CRC at its end.
    EXPECT_TRUE(ar_entry_uncompress(ar, bytes.data(), bytes.size())) << ar_entry_get_name(ar);
    seen[ar_entry_get_name(ar)] = bytes;
  }
  // ar_parse_entry returns false at the end as well as on an error; only this check tells the two
  // apart.
  EXPECT_TRUE(ar_at_eof(ar));
  // Closing the archive does not close its stream, so the stream is closed separately and last.
  ar_close_archive(ar);
  ar_close(stream);
  // The name given with a backslash is expected back with a forward slash. The map compares names
  // and contents but not the order of entries.
  const std::map<std::string, std::vector<uint8_t>> want = {
      {"Scripts/Main.py", text}, {"data/big.bin", big}, {"empty.txt", {}}, {"\xC3\xBC" "ber.txt", text}};
  EXPECT_EQ(seen, want);
}

TEST(ContainerWriter, HeadersCarryVersionMethodAndCrc) {
  const std::vector<uint8_t> data = Bytes("0123456789");
  const std::vector<ArchiveFile> files = {{"Dir/A.txt", data, ToDosTime(1700000000)}};
  std::vector<RarFileHeader> headers;
  WalkArchive(WriteStoredArchive(files), [&](const RarFileHeader& h) { headers.push_back(h); });
  ASSERT_EQ(headers.size(), 1u);
  EXPECT_EQ(headers[0].unpVer, 29);
  EXPECT_EQ(headers[0].method, 0x30);
  // Stored data is not compressed, so both sizes equal the ten input bytes.
  EXPECT_EQ(headers[0].packSize, 10u);
  EXPECT_EQ(headers[0].unpSize, 10u);
  EXPECT_EQ(headers[0].fileCrc, Crc32(data));
  EXPECT_EQ(headers[0].fileTime, ToDosTime(1700000000));
  EXPECT_EQ(headers[0].flags & 0x8000, 0x8000);
}

TEST(ContainerWriter, RefusesNamesTheReaderCannotKeep) {
  const std::vector<uint8_t> x = Bytes("x");
  // The zero-byte name is built with an explicit length, since a plain literal would end at the
  // zero and become the valid name "a".
  const struct {
    const char* what;
    std::string name;
  } cases[] = {
      {"empty", ""},
      {"longer than 1023 bytes", std::string(1024, 'a')},
      {"zero byte", std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    const std::vector<ArchiveFile> files = {{c.name, x}};
    EXPECT_NE(test::ErrorText([&] { WriteStoredArchive(files); }), "") << c.what;
  }
  // Together with the 1024-byte case this pins the limit: 1023 bytes still pass.
  const std::vector<ArchiveFile> longest = {{std::string(1023, 'a'), x}};
  EXPECT_EQ(test::ErrorText([&] { WriteStoredArchive(longest); }), "");
}

TEST(ContainerWriter, ContainerFileKeepsTheHostAndItsMode) {
  test::TempDir dir;
  const std::vector<uint8_t> host = Bytes("#!/bin/sh\nexit 0\n");
  test::WriteFileBytes(dir / "host", host);
  // An unusual mode, so that the default mode of a new file cannot match by chance.
  chmod((dir / "host").c_str(), 0751);
  const std::vector<ArchiveFile> files = {{"a.txt", Bytes("alpha")}};
  const std::vector<uint8_t> archive = WriteStoredArchive(files);
  WriteContainerFile(dir / "out", dir / "host", archive);

  const std::vector<uint8_t> written = test::ReadFileBytes(dir / "out");
  EXPECT_EQ(written, MakeContainer(host, archive));
  struct stat st {};
  ASSERT_EQ(stat((dir / "out").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0751u);

  FileSource source(dir / "out");
  // The archive begins where the host ends, here at offset 17.
  EXPECT_EQ(source.ArchiveStart(), host.size());

  // Alone: the container is just the scrambled archive and the trailer.
  WriteContainerFile(dir / "alone", "", archive);
  EXPECT_EQ(test::ReadFileBytes(dir / "alone"), MakeContainer({}, archive));
}

TEST(ContainerWriter, FailuresNameTheFile) {
  test::TempDir dir;
  const std::vector<uint8_t> archive = WriteStoredArchive({});
  // The target folder exists in this case, so an output file started before the host was found
  // missing would show up in the final check.
  EXPECT_NE(test::ErrorText([&] { WriteContainerFile(dir / "out", dir / "no-host", archive); }).find("no-host"),
            std::string::npos);
  EXPECT_NE(test::ErrorText([&] { WriteContainerFile(dir / "no/such/dir/out", "", archive); }).find("out"),
            std::string::npos);
  // Nothing half-written is left behind.
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

TEST(ContainerWriter, DosTimes) {
  // The date is in the high half, the time in the low half. 0x576E is year 43 after 1980, month
  // 11, day 14; 0xB1AA is hour 22, minute 13 and 10 two-second units, giving 22:13:20.
  const struct {
    int64_t unix;
    uint32_t dos;
  } cases[] = {
      {0, 0x00210000},                // before 1980: 1980-01-01
      {315532800, 0x00210000},        // 1980-01-01 00:00:00
      {1700000000, 0x576EB1AA},       // 2023-11-14 22:13:20
      {1700000001, 0x576EB1AA},       // odd seconds round down
      {951782400, 0x285D0000},        // 2000-02-29 00:00:00
  };
  for (const auto& c : cases) EXPECT_EQ(ToDosTime(c.unix), c.dos) << c.unix;
}

}  // namespace
}  // namespace kes
