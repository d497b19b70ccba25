#include "archive/RarReader.h"

#include <new>
#include <stdexcept>

#include <unarr.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "archive/FileTable.h"
#include "archive/Source.h"
#include "platform/DebugLog.h"
#include "platform/Error.h"

namespace kes {
namespace {

[[noreturn]] void Corrupt() { throw Error("Data file is corrupt"); }

constexpr uint16_t kMainUnsupported = 0x0001 | 0x0004 | 0x0080;  // volume, locked, encrypted headers
constexpr uint16_t kFileUnsupported = 0x0001 | 0x0002 | 0x0004;  // split before/after, encrypted
constexpr uint16_t kLargeSizes = 0x0100;
constexpr uint16_t kSalt = 0x0400;
constexpr uint16_t kExtendedTime = 0x1000;
constexpr uint16_t kLongBlock = 0x8000;
constexpr size_t kNameReadLimit = 4095;
constexpr size_t kNameLengthLimit = 1023;
constexpr size_t kReadChunk = size_t(1) << 20;

constexpr size_t kWindow = size_t(64) << 10;
constexpr size_t kDecodeChunk = size_t(1) << 20;

// The plain archive's bytes for the walk, by archive offset, bounds-checked (anything past the end
// is corruption). Either the whole archive in memory, or a source read on demand: headers through
// a small window, stored file data straight into its destination. The decoder needs the whole
// archive in memory; Whole() reads it once when the first compressed file comes.
class ArchiveBytes {
 public:
  explicit ArchiveBytes(std::span<const uint8_t> plain) : size_(plain.size()), memory_(plain) {}
  explicit ArchiveBytes(Source& source) : source_(&source), base_(source.Tell()) {
    if (source.ArchiveEnd() < base_) Corrupt();
    size_ = source.ArchiveEnd() - base_;
  }

  uint64_t Size() const { return size_; }

  // n bytes at pos; valid until the next call.
  const uint8_t* At(uint64_t pos, uint64_t n) {
    Check(pos, n);
    if (memory_.data() || size_ == 0) return memory_.data() + pos;
    if (pos < windowPos_ || pos + n > windowPos_ + window_.size()) {
      const uint64_t len = std::min<uint64_t>(std::max<uint64_t>(n, kWindow), size_ - pos);
      window_.resize(len);
      windowPos_ = pos;
      source_->Seek(base_ + pos);
      source_->Read(window_.data(), len);
    }
    return window_.data() + (pos - windowPos_);
  }
  uint8_t U8(uint64_t pos) { return *At(pos, 1); }
  uint16_t U16(uint64_t pos) {
    const uint8_t* p = At(pos, 2);
    return static_cast<uint16_t>(p[0] | p[1] << 8);
  }
  uint32_t U32(uint64_t pos) {
    const uint8_t* p = At(pos, 4);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  }

  void CopyTo(uint64_t pos, uint8_t* out, uint64_t n) {
    Check(pos, n);
    if (n == 0) return;
    if (memory_.data()) {
      std::memcpy(out, memory_.data() + pos, n);
      return;
    }
    if (pos >= windowPos_ && pos < windowPos_ + window_.size()) {
      const uint64_t cached = std::min<uint64_t>(n, windowPos_ + window_.size() - pos);
      std::memcpy(out, window_.data() + (pos - windowPos_), cached);
      pos += cached;
      out += cached;
      n -= cached;
    }
    if (n) source_->Seek(base_ + pos);
    for (uint64_t done = 0; done < n;) {
      const size_t chunk = static_cast<size_t>(std::min<uint64_t>(kReadChunk, n - done));
      source_->Read(out + done, chunk);
      done += chunk;
    }
  }

  std::span<const uint8_t> Whole() {
    if (!memory_.data() && size_) {
      owned_ = std::make_unique_for_overwrite<uint8_t[]>(size_);
      CopyTo(0, owned_.get(), size_);
      memory_ = std::span<const uint8_t>(owned_.get(), size_);
      std::vector<uint8_t>().swap(window_);
    }
    return memory_;
  }

 private:
  void Check(uint64_t pos, uint64_t n) const {
    if (pos > size_ || n > size_ - pos) Corrupt();
  }

  Source* source_ = nullptr;
  uint64_t base_ = 0;
  uint64_t size_ = 0;
  std::span<const uint8_t> memory_;
  std::unique_ptr<uint8_t[]> owned_;
  std::vector<uint8_t> window_;
  uint64_t windowPos_ = 0;
};

struct BlockHeader {
  uint8_t type;
  uint16_t flags;
  uint16_t headSize;
};

BlockHeader ReadBlockHeader(ArchiveBytes& view, uint64_t start) {
  view.At(start, 7);
  BlockHeader h{view.U8(start + 2), view.U16(start + 3), view.U16(start + 5)};
  // A header shorter than its own 7 bytes would never move the walk forward.
  if (h.headSize < 7) Corrupt();
  return h;
}

RarFileHeader ReadFileHeader(ArchiveBytes& view, uint64_t start, const BlockHeader& h) {
  RarFileHeader f;
  f.type = h.type;
  f.flags = h.flags;
  f.blockStart = start;
  f.headSize = h.headSize;
  uint64_t pos = start + 7;
  f.packSize = view.U32(pos);
  f.unpSize = view.U32(pos + 4);
  f.hostOs = view.U8(pos + 8);
  f.fileCrc = view.U32(pos + 9);
  f.fileTime = view.U32(pos + 13);
  f.unpVer = view.U8(pos + 17);
  f.method = view.U8(pos + 18);
  const uint16_t nameSize = view.U16(pos + 19);
  f.attributes = view.U32(pos + 21);
  pos += 25;
  if (h.flags & kLargeSizes) {
    f.packSize |= uint64_t(view.U32(pos)) << 32;
    f.unpSize |= uint64_t(view.U32(pos + 4)) << 32;
    pos += 8;
  }
  const size_t nameRead = std::min<size_t>(nameSize, kNameReadLimit);
  const char* raw = reinterpret_cast<const char*>(view.At(pos, nameRead));
  std::string_view name(raw, strnlen(raw, nameRead));
  name = name.substr(0, kNameLengthLimit);
  f.name = h.type == kRarFileHeader ? NormaliseFileName(name) : std::string(name);
  pos += nameSize;
  if (h.flags & kSalt) {
    view.At(pos, 8);
    pos += 8;
  }
  if (h.flags & kExtendedTime) {
    const uint16_t timeFlags = view.U16(pos);
    pos += 2;
    for (int i = 0; i < 4; ++i) {
      const unsigned mode = (timeFlags >> ((3 - i) * 4)) & 0xF;
      if (!(mode & 8)) continue;
      const uint64_t extra = (i != 0 ? 4 : 0) + (mode & 3);
      view.At(pos, extra);
      pos += extra;
    }
  }
  f.dataOffset = start + h.headSize;
  return f;
}

// libunarr over the whole plain archive in memory, opened on the first compressed file and kept
// from file to file so that solid archives continue their decoder state.
class Decoder {
 public:
  explicit Decoder(ArchiveBytes& bytes) : bytes_(bytes) {}
  ~Decoder() {
    if (ar_) ar_close_archive(ar_);
    if (stream_) ar_close(stream_);
  }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Decodes exactly size bytes of the file whose header starts at blockStart into out. The
  // buffer grows with the bytes decoded, so a damaged header's size costs no memory up front.
  bool Unpack(uint64_t blockStart, uint64_t size, std::vector<uint8_t>& out) {
    out.clear();
    if (size == 0) return true;
    if (!ar_) {
      const std::span<const uint8_t> whole = bytes_.Whole();
      stream_ = ar_open_memory(whole.data(), whole.size());
      if (!stream_) return false;
      ar_ = ar_open_rar_archive(stream_);
      if (!ar_) return false;
    }
    const auto at = static_cast<off64_t>(blockStart);
    if (!ar_parse_entry_at(ar_, at) || ar_entry_get_offset(ar_) != at) return false;
    if (ar_entry_get_size(ar_) < size) return false;
    while (out.size() < size) {
      const size_t done = out.size();
      const size_t chunk = static_cast<size_t>(std::min<uint64_t>(kDecodeChunk, size - done));
      try {
        out.resize(done + chunk);
      } catch (const std::bad_alloc&) {
        return false;
      } catch (const std::length_error&) {
        return false;
      }
      if (!ar_entry_uncompress(ar_, out.data() + done, chunk)) return false;
    }
    return true;
  }

 private:
  ArchiveBytes& bytes_;
  ar_stream* stream_ = nullptr;
  ar_archive* ar_ = nullptr;
};

void Walk(ArchiveBytes& view, const std::function<void(const RarFileHeader&)>& visit) {
  if (view.Size() < sizeof kRarMarker || std::memcmp(view.At(0, sizeof kRarMarker), kRarMarker, sizeof kRarMarker) != 0)
    Corrupt();
  const uint64_t mainStart = sizeof kRarMarker;
  const BlockHeader main = ReadBlockHeader(view, mainStart);
  if (main.type != kRarMainHeader) Corrupt();
  view.At(mainStart + 7, 2 + 4);  // reserved
  if (main.flags & kMainUnsupported) throw Error("Unsupported archive settings");

  uint64_t next = mainStart + main.headSize;
  for (;;) {
    const uint64_t start = next;
    const BlockHeader h = ReadBlockHeader(view, start);
    if (h.type == kRarEndOfArchive) return;
    switch (h.type) {
      case kRarMainHeader:
        Corrupt();
      case kRarFileHeader:
      case kRarSubBlock: {
        const RarFileHeader f = ReadFileHeader(view, start, h);
        if (f.flags & kFileUnsupported) throw Error("Unsupported archive settings");
        // Folders carry no data; the archiver marks them with an older unpack version.
        const bool emptyFolder = f.IsDirectory() && f.packSize == 0 && f.unpSize == 0;
        if (f.unpVer != kRarUnpackVersion && !emptyFolder) throw Error("Unsupported compression method");
        if (f.dataOffset > view.Size() || f.packSize > view.Size() - f.dataOffset) Corrupt();
        if (f.Stored() && f.packSize != f.unpSize) Corrupt();
        visit(f);
        next = f.dataOffset + f.packSize;
        break;
      }
      default:
        // Every other block (old comment, authenticity, recovery, signature and unknown kinds)
        // carries ADD_SIZE bytes of data after its header when it has the long-block flag.
        next = start + h.headSize;
        if (h.flags & kLongBlock) next += view.U32(start + 7);
        break;
    }
    if (next <= start || next > view.Size()) Corrupt();
  }
}

void Extract(ArchiveBytes& bytes, FileTable& table) {
  Decoder decoder(bytes);
  Walk(bytes, [&](const RarFileHeader& f) {
    if (f.type == kRarSubBlock && !f.Stored()) {
      DebugOutput("Kestrane: Skipping compressed archive sub-block " + f.name + "\r\n");
      return;
    }
    std::vector<uint8_t>& entry = table.Insert(f.name);
    entry.clear();
    if (f.Stored()) {
      // The walk has checked that the stored bytes lie inside the archive.
      entry.resize(f.unpSize);
      bytes.CopyTo(f.dataOffset, entry.data(), f.unpSize);
    } else if (!decoder.Unpack(f.blockStart, f.unpSize, entry)) {
      std::vector<uint8_t>().swap(entry);
      Corrupt();
    }
  });
}

}  // namespace

std::string NormaliseFileName(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    else if (c == '/')
      c = '\\';
  }
  return out;
}

void WalkArchive(std::span<const uint8_t> archive, const std::function<void(const RarFileHeader&)>& visit) {
  ArchiveBytes bytes(archive);
  Walk(bytes, visit);
}

void ExtractArchive(std::span<const uint8_t> archive, FileTable& table) {
  ArchiveBytes bytes(archive);
  Extract(bytes, table);
}

void ExtractArchive(Source& source, FileTable& table) {
  ArchiveBytes bytes(source);
  Extract(bytes, table);
}

}  // namespace kes
