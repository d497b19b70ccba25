/*
 * Finds the scrambled archive that ends where a container's trailer starts, and hands out its
 * plain bytes from a file or from memory. Both constructors pass the trailer value to Locate,
 * which fixes the archive's bounds and puts position_ on its first byte. Read fetches raw bytes
 * into the caller's buffer, then Delivered unscrambles them there, advances position_ and reports
 * progress. A byte's key depends on its offset in the archive, so reading can start at any offset
 * as long as position_ tells where the bytes came from.
 */
#include "archive/Source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "archive/ContainerFormat.h"
#include "archive/Progress.h"
#include "platform/Error.h"

namespace kes {
namespace {

[[noreturn]] void Corrupt() { throw Error("Data file is corrupt"); }

uint32_t LittleEndian32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

namespace {

// 16 bytes at a time; the key of lane i is (offset + i) mod 256.
using Lanes = uint8_t __attribute__((vector_size(16)));
constexpr Lanes kLaneIndex = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

template <bool kScramble>
void Transform(uint8_t* data, size_t n, uint64_t offset) {
  uint8_t d = static_cast<uint8_t>(offset);
  size_t i = 0;
  Lanes keys = kLaneIndex + d;
  for (; i + 16 <= n; i += 16) {
    Lanes x;
    std::memcpy(&x, data + i, 16);
    if constexpr (kScramble) {
      x += keys;
      x = (x >> kScrambleRotation) | (x << (8 - kScrambleRotation));
      x ^= keys;
    } else {
      // Undoes the scrambling steps in reverse order; both branches must change together or the
      // round trip breaks.
      x ^= keys;
      x = (x << kScrambleRotation) | (x >> (8 - kScrambleRotation));
      x -= keys;
    }
    std::memcpy(data + i, &x, 16);
    keys += 16;
  }
  // The tail carries on with the next key: with offset 250 and n 20, the lanes use keys 250..255
  // and 0..9, and the last four bytes use 10..13.
  d = static_cast<uint8_t>(d + i);
  for (; i < n; ++i, ++d) data[i] = kScramble ? ScrambleByte(data[i], d) : UnscrambleByte(data[i], d);
}

}  // namespace

void Unscramble(uint8_t* data, size_t n, uint64_t offset) { Transform<false>(data, n, offset); }

void Scramble(uint8_t* data, size_t n, uint64_t offset) { Transform<true>(data, n, offset); }

void ContainerSource::Locate(uint64_t containerSize, uint32_t trailer) {
  if (containerSize < kTrailerSize) Corrupt();
  trailerPosition_ = containerSize - kTrailerSize;
  const uint64_t length = ArchiveLengthFromTrailer(trailer);
  // A length beyond the file cannot describe an archive inside it.
  if (length > trailerPosition_) Corrupt();
  // An archive of 900 bytes before a trailer at 996 starts at 96; whatever precedes it is skipped.
  archiveStart_ = trailerPosition_ - length;
  position_ = archiveStart_;
  lastPercent_ = 0;
}

void ContainerSource::Delivered(uint8_t* bytes, size_t count) {
  // Must run before position_ advances, since the key offset is that of the first byte read.
  Unscramble(bytes, count, position_ - archiveStart_);
  position_ += count;
  // An empty archive would divide by zero below.
  if (trailerPosition_ <= archiveStart_ || position_ < archiveStart_) return;
  const uint64_t percent =
      std::min<uint64_t>((position_ - archiveStart_) * 100 / (trailerPosition_ - archiveStart_), 100);
  // Steps of at least 9 keep the hook calls few. Seeking back does not lower lastPercent_, so
  // bytes read again report nothing until they pass it.
  if (percent >= lastPercent_ + 9) {
    lastPercent_ = percent;
    ReportLoadingProgress(static_cast<int>(percent));
  }
}

std::string OwnExecutablePath() {
  std::string path(256, '\0');
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return "/proc/self/exe";
    // readlink cuts a long path silently, so a result that fills the buffer may be incomplete and
    // is retried with twice the room.
    if (static_cast<size_t>(n) < path.size()) {
      path.resize(static_cast<size_t>(n));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

FileSource::FileSource(const std::string& path) {
  // Opened without blocking, so that a FIFO or a device is refused instead of waited on.
  fd_ = open(path.empty() ? "/proc/self/exe" : path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) Corrupt();
  struct stat st {};
  const bool regular = fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
  if (!regular || st.st_size < static_cast<off_t>(kTrailerSize)) {
    close(fd_);
    fd_ = -1;
    if (!regular) throw Error("Data file is not a regular file");
    Corrupt();
  }
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  uint8_t trailer[kTrailerSize];
  const off_t at = st.st_size - static_cast<off_t>(kTrailerSize);
  if (pread(fd_, trailer, sizeof trailer, at) != static_cast<ssize_t>(sizeof trailer)) {
    close(fd_);
    fd_ = -1;
    Corrupt();
  }
  try {
    Locate(static_cast<uint64_t>(st.st_size), LittleEndian32(trailer));
  } catch (...) {
    // The destructor does not run when a constructor throws, so the descriptor is closed here.
    close(fd_);
    fd_ = -1;
    throw;
  }
  // pread left the descriptor at the file's start; this brings it in line with position_.
  Seek(archiveStart_);
}

FileSource::~FileSource() {
  if (fd_ >= 0) close(fd_);
}

uint64_t FileSource::Seek(uint64_t position) {
  if (lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0) Corrupt();
  position_ = position;
  return position;
}

void FileSource::Read(void* buffer, size_t count) {
  if (count == 0) return;
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < count) {
    const ssize_t n = read(fd_, out + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended before count bytes arrived.
    if (n <= 0) Corrupt();
    done += static_cast<size_t>(n);
  }
  Delivered(out, count);
}

MemorySource::MemorySource(std::span<const uint8_t> container) : bytes_(container) {
  if (bytes_.size() < kTrailerSize) Corrupt();
  Locate(bytes_.size(), LittleEndian32(bytes_.data() + bytes_.size() - kTrailerSize));
}

uint64_t MemorySource::Seek(uint64_t position) {
  position_ = position;
  return position;
}

void MemorySource::Read(void* buffer, size_t count) {
  if (count == 0) return;
  // Testing position_ first keeps the subtraction from wrapping, as Seek accepts any position.
  if (position_ > bytes_.size() || count > bytes_.size() - position_) Corrupt();
  std::memcpy(buffer, bytes_.data() + position_, count);
  Delivered(static_cast<uint8_t*>(buffer), count);
}

}  // namespace kes
