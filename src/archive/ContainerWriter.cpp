#include "archive/ContainerWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "archive/ContainerFormat.h"
#include "archive/Crc32.h"
#include "archive/RarReader.h"
#include "platform/Error.h"

namespace kes {
namespace {

constexpr size_t kChunk = size_t(1) << 20;
constexpr uint16_t kLongBlock = 0x8000;
constexpr uint16_t kUnicodeName = 0x0200;
constexpr uint8_t kHostWin32 = 2;
constexpr uint32_t kArchiveAttribute = 0x20;

void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutBytes(std::vector<uint8_t>& out, const void* data, size_t n) {
  if (n == 0) return;
  const size_t at = out.size();
  out.resize(at + n);
  std::memcpy(out.data() + at, data, n);
}

// Fills in HEAD_CRC and HEAD_SIZE of the header that starts at `start` and ends at out's end.
void FinishHeader(std::vector<uint8_t>& out, size_t start) {
  const size_t size = out.size() - start;
  // The size must be in place first because the checksum covers it. The checksum starts at byte 2,
  // after its own field, and only its low 16 bits are stored.
  out[start + 5] = static_cast<uint8_t>(size);
  out[start + 6] = static_cast<uint8_t>(size >> 8);
  const uint32_t crc = Crc32(std::span<const uint8_t>(out.data() + start + 2, size - 2));
  out[start + 0] = static_cast<uint8_t>(crc);
  out[start + 1] = static_cast<uint8_t>(crc >> 8);
}

// Bytes 0-1 (checksum) and 5-6 (size) stay zero until FinishHeader, which must run after the last
// header field and before any file data.
void BeginHeader(std::vector<uint8_t>& out, uint8_t type, uint16_t flags) {
  Put16(out, 0);
  out.push_back(type);
  Put16(out, flags);
  Put16(out, 0);
}

// Owns the temporary file until Commit; destruction without it, as when an exception passes,
// closes and deletes the file, leaving the target as it was.
class OutFile {
 public:
  OutFile(const std::string& path, mode_t mode) : path_(path) {
    const size_t slash = path.rfind('/');
    // The same folder as the target keeps the later rename within one file system: out/game gives
    // out/.kestrane-pack-XXXXXX, with mkstemp filling in the X's.
    temp_ = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + ".kestrane-pack-XXXXXX";
    fd_ = mkstemp(temp_.data());
    if (fd_ < 0) Fail(path_);
    // mkstemp creates the file for its owner alone, so the wanted mode is set here, unaffected by
    // the umask.
    fchmod(fd_, mode);
  }
  ~OutFile() {
    if (fd_ >= 0) {
      close(fd_);
      unlink(temp_.c_str());
    }
  }
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;

  void Write(const uint8_t* data, size_t n) {
    while (n) {
      const ssize_t w = write(fd_, data, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) Fail(path_);
      data += w;
      n -= static_cast<size_t>(w);
    }
  }

  void Commit() {
    const int fd = fd_;
    // Given up before close so that the destructor does not close or unlink again if Fail throws.
    fd_ = -1;
    if (close(fd) != 0 || rename(temp_.c_str(), path_.c_str()) != 0) {
      // unlink may change errno, and Fail reads it for the message.
      const int error = errno;
      unlink(temp_.c_str());
      errno = error;
      Fail(path_);
    }
  }

  [[noreturn]] static void Fail(const std::string& path) {
    throw Error("Cannot write " + path + ": " + std::strerror(errno));
  }

 private:
  std::string path_;
  std::string temp_;
  int fd_ = -1;
};

void CheckLength(size_t archiveSize) {
  if (archiveSize > kMaxArchiveLength)
    throw Error("Archive too large for a container (" + std::to_string(archiveSize) + " bytes, at most " +
                std::to_string(kMaxArchiveLength) + ")");
}

}  // namespace

uint32_t ToDosTime(int64_t unixSeconds) {
  const time_t t = static_cast<time_t>(unixSeconds);
  struct tm tm {};
  if (!gmtime_r(&t, &tm) || tm.tm_year < 80) return 0x00210000;
  if (tm.tm_year > 80 + 127) return 0xFF9FBF7D;  // 2107-12-31 23:59:58
  // Seconds are halved to fit five bits. 2000-01-02 03:04:05 gives year 20, month 1, day 2, hour
  // 3, minute 4 and seconds 2, packed as 0x28221882.
  return uint32_t(tm.tm_year - 80) << 25 | uint32_t(tm.tm_mon + 1) << 21 | uint32_t(tm.tm_mday) << 16 |
         uint32_t(tm.tm_hour) << 11 | uint32_t(tm.tm_min) << 5 | uint32_t(tm.tm_sec / 2);
}

std::vector<uint8_t> WriteStoredArchive(std::span<const ArchiveFile> files) {
  size_t total = sizeof kRarMarker + 13 + 7;
  // 32 is the 7-byte block start plus 25 bytes of fixed file fields.
  for (const ArchiveFile& f : files) total += 32 + f.name.size() + f.bytes.size();
  std::vector<uint8_t> out;
  out.reserve(total);
  PutBytes(out, kRarMarker, sizeof kRarMarker);

  size_t start = out.size();
  BeginHeader(out, kRarMainHeader, 0);
  Put16(out, 0);
  Put32(out, 0);
  FinishHeader(out, start);

  for (const ArchiveFile& f : files) {
    if (f.name.empty()) throw Error("Empty file name");
    if (f.name.size() > 1023) throw Error("File name longer than 1023 bytes: " + f.name);
    if (f.name.find('\0') != std::string::npos) throw Error("File name with a zero byte");
    if (f.bytes.size() > 0xFFFFFFFFu) throw Error("File of 4 GiB or more: " + f.name);
    std::string name = f.name;
    std::replace(name.begin(), name.end(), '/', '\\');
    const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; });
    const auto size = static_cast<uint32_t>(f.bytes.size());

    start = out.size();
    BeginHeader(out, kRarFileHeader, kLongBlock | (ascii ? 0 : kUnicodeName));
    Put32(out, size);  // PACK_SIZE
    Put32(out, size);  // UNP_SIZE
    out.push_back(kHostWin32);
    Put32(out, Crc32(f.bytes));
    Put32(out, f.dosTime);
    out.push_back(kRarUnpackVersion);
    out.push_back(kRarMethodStored);
    Put16(out, static_cast<uint16_t>(name.size()));
    Put32(out, kArchiveAttribute);
    PutBytes(out, name.data(), name.size());
    FinishHeader(out, start);
    // Data follows the finished header, so neither the header's size nor its checksum counts it;
    // the reader adds PACK_SIZE to skip it.
    PutBytes(out, f.bytes.data(), f.bytes.size());
  }

  start = out.size();
  BeginHeader(out, kRarEndOfArchive, 0x4000);
  FinishHeader(out, start);
  return out;
}

std::vector<uint8_t> MakeContainer(std::span<const uint8_t> host, std::span<const uint8_t> archive) {
  CheckLength(archive.size());
  std::vector<uint8_t> out;
  out.reserve(host.size() + archive.size() + kTrailerSize);
  PutBytes(out, host.data(), host.size());
  PutBytes(out, archive.data(), archive.size());
  // Offset 0 is the archive's first byte, not the container's, so the key does not depend on the
  // host's length.
  Scramble(out.data() + host.size(), archive.size(), 0);
  const uint32_t trailer = MakeTrailer(static_cast<uint32_t>(archive.size()));
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(trailer >> (8 * i)));
  return out;
}

void WriteContainerFile(const std::string& outPath, const std::string& hostPath,
                        std::span<const uint8_t> archive) {
  CheckLength(archive.size());
  std::vector<uint8_t> buffer(kChunk);
  int host = -1;
  mode_t mode = 0644;
  if (!hostPath.empty()) {
    host = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // a FIFO is refused, not waited on
    struct stat st {};
    if (host < 0 || fstat(host, &st) != 0 || !S_ISREG(st.st_mode)) {
      const int error = errno;
      if (host >= 0) close(host);
      throw Error("Cannot read host " + hostPath + ": " + (error ? std::strerror(error) : "not a file"));
    }
    mode = st.st_mode & 07777;
    fcntl(host, F_SETFL, fcntl(host, F_GETFL) & ~O_NONBLOCK);
  }
  struct HostCloser {
    int fd;
    ~HostCloser() {
      if (fd >= 0) close(fd);
    }
  } closer{host};

  OutFile out(outPath, mode);
  if (host >= 0) {
    for (;;) {
      const ssize_t n = read(host, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw Error("Cannot read host " + hostPath + ": " + std::strerror(errno));
      if (n == 0) break;
      out.Write(buffer.data(), static_cast<size_t>(n));
    }
  }
  for (size_t done = 0; done < archive.size();) {
    const size_t n = std::min(kChunk, archive.size() - done);
    std::memcpy(buffer.data(), archive.data() + done, n);
    Scramble(buffer.data(), n, done);
    out.Write(buffer.data(), n);
    done += n;
  }
  const uint32_t trailer = MakeTrailer(static_cast<uint32_t>(archive.size()));
  const uint8_t bytes[4] = {static_cast<uint8_t>(trailer), static_cast<uint8_t>(trailer >> 8),
                            static_cast<uint8_t>(trailer >> 16), static_cast<uint8_t>(trailer >> 24)};
  out.Write(bytes, sizeof bytes);
  out.Commit();
}

}  // namespace kes
