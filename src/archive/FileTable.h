#pragma once
// The archive's files in memory, by lower-cased path with '\' separators. Loaders take (move out)
// or copy a file's bytes by name; lookups lower-case the requested name but keep its separators.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "archive/Progress.h"

namespace kes {

class Source;

class FileTable {
 public:
  using Files = std::map<std::string, std::vector<uint8_t>, std::less<>>;

  FileTable() = default;

  // Clears the table, then extracts every file of the container's archive into it. An empty path
  // is the program's own executable. Throws "Data file is corrupt", "Unsupported archive settings"
  // or "Unsupported compression method"; files extracted before an error stay in the table.
  void Load(const std::string& path, const std::string& containerName);
  // The same from an already opened source, positioned at the archive's first byte.
  void Load(Source& source, const std::string& containerName);

  // Moves the file's bytes into out and leaves an empty entry. False (out untouched) if missing.
  bool Take(std::string_view name, std::vector<uint8_t>& out);
  // Copies the file's bytes into out. False (out untouched) if missing.
  bool Copy(std::string_view name, std::vector<uint8_t>& out) const;

  // The entry stored under name exactly as given, created empty if new (used by the RAR reader).
  std::vector<uint8_t>& Insert(const std::string& name);

  void Clear();
  const std::string& ContainerName() const { return containerName_; }

  bool Empty() const { return files_.empty(); }
  const Files& AllFiles() const { return files_; }

 private:
  Files files_;
  std::string containerName_;
};

// Lower-cases A..Z only, as the C library does in its default locale.
std::string LowerCaseName(std::string_view name);

}  // namespace kes
