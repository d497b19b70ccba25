#pragma once
// Writing containers: a RAR 2.9 archive of stored files, scrambled and appended with its trailer to a
// host (the engine's executable) or written alone. Used by the container tool, tests and benchmarks.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kes {

struct ArchiveFile {
  std::string name;  // '/' or '\' separators; written with '\'
  std::vector<uint8_t> bytes;
  uint32_t dosTime = 0x00210000;  // 1980-01-01 00:00:00
};

// Marker, main header, one stored file header per file (unpack version 29, header and file CRCs),
// end block. Throws kes::Error for a name that is empty, longer than 1023 bytes or holds a zero
// byte, and for a file of 4 GiB or more.
std::vector<uint8_t> WriteStoredArchive(std::span<const ArchiveFile> files);

// Host bytes, the scrambled archive, the trailer. Throws kes::Error if the trailer cannot describe
// the archive's length.
std::vector<uint8_t> MakeContainer(std::span<const uint8_t> host, std::span<const uint8_t> archive);

// The same written to outPath through a temporary file in its folder. An empty hostPath writes the
// container alone. The result keeps the host's permission bits (so a copied executable stays
// executable). Throws kes::Error naming the file that failed.
void WriteContainerFile(const std::string& outPath, const std::string& hostPath,
                        std::span<const uint8_t> archive);

// A time in seconds since 1970 (UTC) as a DOS date and time; earlier than 1980 gives 1980-01-01.
uint32_t ToDosTime(int64_t unixSeconds);

}  // namespace kes
