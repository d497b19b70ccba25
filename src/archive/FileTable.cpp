/*
 * Fills the table from an archive and hands out file bytes by name. Either Load empties the table
 * before extraction, which adds entries through Insert; Take and Copy then look names up in lower
 * case.
 */
#include "archive/FileTable.h"

#include "archive/RarReader.h"
#include "archive/Source.h"

namespace kes {

std::string LowerCaseName(std::string_view name) {
  std::string lower(name);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

void FileTable::Load(const std::string& path, const std::string& containerName) {
  // Clear also erases the name, so it must come before the assignment.
  Clear();
  containerName_ = containerName;
  FileSource source(path);
  ExtractArchive(source, *this);
}

void FileTable::Load(Source& source, const std::string& containerName) {
  Clear();
  containerName_ = containerName;
  ExtractArchive(source, *this);
}

bool FileTable::Take(std::string_view name, std::vector<uint8_t>& out) {
  if (files_.empty()) return false;
  const auto it = files_.find(LowerCaseName(name));
  if (it == files_.end()) return false;
  out = std::move(it->second);
  // The entry stays, so a second Take succeeds with no bytes.
  std::vector<uint8_t>().swap(it->second);
  return true;
}

bool FileTable::Copy(std::string_view name, std::vector<uint8_t>& out) const {
  if (files_.empty()) return false;
  const auto it = files_.find(LowerCaseName(name));
  if (it == files_.end()) return false;
  out = it->second;
  return true;
}

// A repeated name returns the existing entry, whose old bytes the reader clears before filling it.
std::vector<uint8_t>& FileTable::Insert(const std::string& name) { return files_[name]; }

void FileTable::Clear() {
  Files().swap(files_);
  containerName_.clear();
}

}  // namespace kes
