/*
 * Builds archives byte by byte, so that tests can make headers that disagree with their content
 * while the header checksum still matches. A RarBuilder appends blocks to one buffer in call order
 * and does not check that order; Archive gives the usual sequence. The file helpers and TempDir
 * report failure with std::runtime_error, which ErrorText does not catch, so a broken test setup
 * cannot pass for an expected kes::Error.
 */
#pragma once
// Helpers for the archive tests: raw RAR block builders (for damaged and unusual archives), temporary
// files, fixture access and error-text checks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "archive/Crc32.h"
#include "archive/RarReader.h"
#include "platform/Error.h"

namespace kes::test {

// A string literal passed here ends at its first zero byte, as string_view measures it like a C
// string.
inline std::vector<uint8_t> Bytes(std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// One file or sub-block header; unset sizes follow from data.
struct RawFile {
  uint8_t type = kRarFileHeader;
  // 0x8000 is the RAR flag for a block with data after its header.
  uint16_t flags = 0x8000;
  uint8_t unpVer = kRarUnpackVersion;
  uint8_t method = kRarMethodStored;
  std::string name = "file.txt";
  std::vector<uint8_t> data;
  // Setting one of these writes that value whatever the true size is. A packSize of 1000 with 4
  // bytes of data, for example, describes a file that is cut off.
  std::optional<uint32_t> packSize;
  std::optional<uint32_t> unpSize;
  std::optional<uint16_t> nameSize;
  std::optional<uint16_t> headSize;
  // The upper halves of 64-bit sizes, written only if flags contains 0x0100.
  uint32_t highPack = 0;
  uint32_t highUnp = 0;
  // These bytes count towards the header size and its checksum, unlike data.
  std::vector<uint8_t> afterName;  // salt, extended times
};

// The block methods return the builder, so calls can be chained. Each writes a zero checksum first
// and fills it in once the header is complete.
class RarBuilder {
 public:
  RarBuilder& Marker() {
    bytes_.insert(bytes_.end(), std::begin(kRarMarker), std::end(kRarMarker));
    return *this;
  }
  // The six payload bytes make this a 13-byte header.
  RarBuilder& Main(uint16_t flags = 0) { return Block(kRarMainHeader, flags, {0, 0, 0, 0, 0, 0}); }
  RarBuilder& End() { return Block(kRarEndOfArchive, 0x4000, {}); }
  // A block of any type: 7-byte header, then payload counted in HEAD_SIZE (unless headSize is given).
  RarBuilder& Block(uint8_t type, uint16_t flags, std::vector<uint8_t> payload,
                    std::optional<uint16_t> headSize = std::nullopt) {
    const size_t start = bytes_.size();
    Put16(0);
    bytes_.push_back(type);
    Put16(flags);
    Put16(headSize ? *headSize : static_cast<uint16_t>(7 + payload.size()));
    bytes_.insert(bytes_.end(), payload.begin(), payload.end());
    // The checksum covers the bytes really written, even if headSize claims another length. A
    // reader that trusts the claimed size therefore computes its checksum over a different range.
    SetCrc(start, 7 + payload.size());
    return *this;
  }
  RarBuilder& File(const RawFile& f) {
    const size_t start = bytes_.size();
    const uint32_t size = static_cast<uint32_t>(f.data.size());
    Put16(0);
    bytes_.push_back(f.type);
    Put16(f.flags);
    // Placeholder for the header size, which is known only after the name and the extra bytes are
    // written.
    Put16(0);
    Put32(f.packSize.value_or(size));
    Put32(f.unpSize.value_or(size));
    bytes_.push_back(2);
    // The CRC of data as given. For a stored file this is also the CRC of the unpacked content.
    Put32(Crc32(f.data));
    Put32(0x00210000);
    bytes_.push_back(f.unpVer);
    bytes_.push_back(f.method);
    Put16(f.nameSize.value_or(static_cast<uint16_t>(f.name.size())));
    Put32(0x20);
    // The fixed part is 32 bytes long, or 40 with these two fields. The default name "file.txt"
    // then gives a header of 40 or 48 bytes.
    if (f.flags & 0x0100) {
      Put32(f.highPack);
      Put32(f.highUnp);
    }
    bytes_.insert(bytes_.end(), f.name.begin(), f.name.end());
    bytes_.insert(bytes_.end(), f.afterName.begin(), f.afterName.end());
    const size_t headSize = f.headSize.value_or(static_cast<uint16_t>(bytes_.size() - start));
    // The size sits at bytes 5 and 6 of the header, low byte first. It has to be in place before
    // SetCrc, which covers it.
    bytes_[start + 5] = static_cast<uint8_t>(headSize);
    bytes_[start + 6] = static_cast<uint8_t>(headSize >> 8);
    // Called before data is appended, so the checksum ends with the header.
    SetCrc(start, bytes_.size() - start);
    bytes_.insert(bytes_.end(), f.data.begin(), f.data.end());
    return *this;
  }
  // Appends the bytes as they are, with no header and no checksum.
  RarBuilder& Raw(std::vector<uint8_t> raw) {
    bytes_.insert(bytes_.end(), raw.begin(), raw.end());
    return *this;
  }
  // Marker, main header, the files, end block.
  static std::vector<uint8_t> Archive(const std::vector<RawFile>& files) {
    RarBuilder b;
    b.Marker().Main();
    for (const RawFile& f : files) b.File(f);
    return b.End().Take();
  }
  // Moves the buffer out, so this is the last call on a builder.
  std::vector<uint8_t> Take() { return std::move(bytes_); }
  // Lets a test damage bytes already written. Checksums are not computed again after such a
  // change.
  std::vector<uint8_t>& Get() { return bytes_; }

 private:
  void Put16(uint16_t v) {
    bytes_.push_back(static_cast<uint8_t>(v));
    bytes_.push_back(static_cast<uint8_t>(v >> 8));
  }
  void Put32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  // A RAR header checksum is the low 16 bits of the CRC-32 over the header without the checksum
  // field. size includes those 2 bytes, hence the + 2 and - 2.
  void SetCrc(size_t start, size_t size) {
    const uint32_t crc = Crc32(std::span<const uint8_t>(bytes_.data() + start + 2, size - 2));
    bytes_[start] = static_cast<uint8_t>(crc);
    bytes_[start + 1] = static_cast<uint8_t>(crc >> 8);
  }
  std::vector<uint8_t> bytes_;
};

// A temporary folder removed with the object.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kes-archive-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so it needs a writable buffer, and it creates the
    // folder itself; the name is final only afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code form does not throw on a file system error, which matters in a destructor.
    std::filesystem::remove_all(path_, ec);
  }
  // Two copies would both remove the same folder, the first while the other is still in use.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // One check covers both a failed open and a failed write, since the stream stays in its failed
  // state.
  if (!out) throw std::runtime_error("cannot write " + path);
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string FixturePath(const std::string& name) {
  return std::string(KES_SHARED_DIR) + "/fixtures/rar/" + name;
}

// The message of the kes::Error that f throws, or "" if it throws none.
template <typename F>
std::string ErrorText(F&& f) {
  // Other exception types pass through and fail the test.
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

}  // namespace kes::test
