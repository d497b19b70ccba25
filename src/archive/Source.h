#pragma once
// Byte sources of the RAR reader. A container source finds the archive through the trailer at the
// end of the container, hands out its bytes unscrambled and reports loading progress while reading.
// Every failure (missing file, short trailer, short read) is "Data file is corrupt", except a path
// that names no regular file (folder, FIFO, device): "Data file is not a regular file".
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kes {

class Source {
 public:
  virtual ~Source() = default;
  // Absolute position in the container.
  virtual uint64_t Tell() = 0;
  // Moves to an absolute position; returns it.
  virtual uint64_t Seek(uint64_t position) = 0;
  // Exactly count bytes, unscrambled.
  virtual void Read(void* buffer, size_t count) = 0;
  // Absolute position just past the archive's last byte (where the trailer starts).
  virtual uint64_t ArchiveEnd() const = 0;
};

// The archive's place inside a container, position tracking, unscrambling and progress.
class ContainerSource : public Source {
 public:
  uint64_t Tell() override { return position_; }
  uint64_t ArchiveStart() const { return archiveStart_; }
  uint64_t ArchiveEnd() const override { return trailerPosition_; }

 protected:
  // Sets the archive's start and end from the container size and its trailer value.
  void Locate(uint64_t containerSize, uint32_t trailer);
  // Unscrambles count freshly read bytes that came from position_, advances and reports progress.
  void Delivered(uint8_t* bytes, size_t count);

  uint64_t archiveStart_ = 0;
  uint64_t trailerPosition_ = 0;
  uint64_t position_ = 0;
  uint64_t lastPercent_ = 0;
};

// A container file: the program's own executable (empty path) or the given file.
class FileSource : public ContainerSource {
 public:
  explicit FileSource(const std::string& path);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  uint64_t Seek(uint64_t position) override;
  void Read(void* buffer, size_t count) override;

 private:
  int fd_ = -1;
};

// A container held in memory (tests, tools, fuzzing). The bytes must outlive the source.
class MemorySource : public ContainerSource {
 public:
  explicit MemorySource(std::span<const uint8_t> container);

  uint64_t Seek(uint64_t position) override;
  void Read(void* buffer, size_t count) override;

 private:
  std::span<const uint8_t> bytes_;
};

// The path of the running executable.
std::string OwnExecutablePath();

}  // namespace kes
