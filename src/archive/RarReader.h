#pragma once
// Reader of the archive inside a container: RAR format 2.9 (unpack version 29), one volume, no
// encryption. Our own walk of the block structure; compressed file data is decoded by libunarr.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace kes {

class FileTable;
class Source;

inline constexpr uint8_t kRarMarker[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};

enum RarBlockType : uint8_t {
  kRarMainHeader = 0x73,
  kRarFileHeader = 0x74,
  kRarSubBlock = 0x7A,
  kRarEndOfArchive = 0x7B,
};

inline constexpr uint8_t kRarUnpackVersion = 29;
inline constexpr uint8_t kRarMethodStored = 0x30;

// A file header (type 0x74) or a sub-block header (type 0x7A) as the walk found it.
struct RarFileHeader {
  uint8_t type = 0;
  uint16_t flags = 0;
  uint64_t blockStart = 0;  // archive offset of the block
  uint16_t headSize = 0;
  uint64_t packSize = 0;  // with the high 32 bits when the header has them
  uint64_t unpSize = 0;
  uint8_t hostOs = 0;
  uint32_t fileCrc = 0;
  uint32_t fileTime = 0;
  uint8_t unpVer = 0;
  uint8_t method = 0;
  uint32_t attributes = 0;
  std::string name;  // files: lower case with '\' separators; sub-blocks: as stored
  uint64_t dataOffset = 0;  // archive offset of the packed data

  bool Stored() const { return method == kRarMethodStored; }
  bool Solid() const { return (flags & 0x0010) != 0; }
  bool IsDirectory() const { return (flags & 0x00E0) == 0x00E0; }
};

// Walks the blocks of a plain (unscrambled) archive with every structural check and calls visit
// for each file and sub-block header, in archive order, after its checks have passed.
void WalkArchive(std::span<const uint8_t> archive, const std::function<void(const RarFileHeader&)>& visit);

// Extracts every file of a plain archive into table (Insert).
void ExtractArchive(std::span<const uint8_t> archive, FileTable& table);

// Reads the archive from source (positioned at its first byte) into memory and extracts it.
void ExtractArchive(Source& source, FileTable& table);

// A file name as the table stores it: A..Z lower-cased, '/' and '\' both '\'.
std::string NormaliseFileName(std::string_view name);

}  // namespace kes
