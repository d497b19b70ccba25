/*
 * Stores named, typed values in one file per key: a magic, then entries of name length, name,
 * type, data length and data. The constructor loads the file into values_, the getters answer from
 * that map, and the setters and Remove change the map and have Save write the whole file again.
 * Names match without regard to case but keep the spelling last set. A file that could not be read
 * whole is marked damaged at load and renamed aside before a save replaces it.
 */
#include "platform/Settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>

#include "platform/DebugLog.h"

namespace kes {
namespace {

constexpr char kMagic[8] = {'K', 'E', 'S', 'C', 'F', 'G', '1', '\n'};

std::string Lower(std::string s) {
  // The cast matters: tolower is undefined for negative values, which bytes from 0x80 up would be
  // where char is signed.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// "Software\\Tolvern\\Sablewick" -> "software/tolvern/sablewick.cfg"; empty, "." and ".."
// components are dropped so a key never leaves the directory.
std::string KeyFileName(const std::string& key) {
  std::string out;
  std::string part;
  // Ends one component, so that "..\\A//b" becomes "a/b.cfg".
  auto flush = [&] {
    if (!part.empty() && part != "." && part != "..") {
      if (!out.empty()) out += '/';
      out += part;
    }
    part.clear();
  };
  for (char c : Lower(key)) {
    if (c == '\\' || c == '/') {
      flush();
    } else if (static_cast<unsigned char>(c) < 0x20) {
      part += '_';
    } else {
      part += c;
    }
  }
  // The last component has no separator behind it to flush it.
  flush();
  if (out.empty()) out = "default";
  return out + ".cfg";
}

// Lowest byte first whatever the machine's order: 300 (0x12C) is written as 2C 01 00 00.
void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

bool GetU32(const std::string& in, size_t& pos, uint32_t& v) {
  // The size is tested first because in.size() - 4 is unsigned and would wrap for a shorter input.
  // pos moves only on success.
  if (in.size() < 4 || pos > in.size() - 4) return false;
  v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(in[pos + i])) << (8 * i);
  pos += 4;
  return true;
}

}  // namespace

// The first variable that is set and not empty decides; without one the directory is relative to
// the working directory.
std::string SettingsDirectory() {
  if (const char* d = std::getenv("KESTRANE_CONFIG_DIR"); d && *d) return d;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) return std::string(x) + "/kestrane";
  if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.config/kestrane";
  return ".kestrane";
}

SettingsKey::SettingsKey(std::string key, std::string directory)
    : path_(directory + "/" + KeyFileName(key)) {
  Load();
}

namespace {

// Limits names only in the search after damage, where random bytes could otherwise pass for a long
// name.
constexpr size_t kPlausibleNameLength = 4096;

struct Entry {
  std::string name;
  SettingValue value;
};

// The entry at pos, or nothing when its lengths run past the end. With plausible set, only
// what SettingsKey writes itself: a known type and a name of reasonable length.
std::optional<Entry> ReadEntry(const std::string& in, size_t& pos, bool plausible) {
  // Works on a copy of the position, so pos is unchanged when the entry is rejected.
  size_t at = pos;
  uint32_t nameLen, type, dataLen;
  // Lengths are compared with the bytes left rather than added to at, so a huge length from the
  // file cannot overflow the test.
  if (!GetU32(in, at, nameLen) || nameLen > in.size() - at) return std::nullopt;
  if (plausible && nameLen > kPlausibleNameLength) return std::nullopt;
  std::string name = in.substr(at, nameLen);
  at += nameLen;
  if (!GetU32(in, at, type) || !GetU32(in, at, dataLen) || dataLen > in.size() - at) return std::nullopt;
  const auto t = static_cast<SettingType>(type);
  if (plausible && t != SettingType::Dword && t != SettingType::Binary && t != SettingType::String)
    return std::nullopt;
  Entry e{std::move(name), {t, std::vector<uint8_t>(in.begin() + static_cast<std::ptrdiff_t>(at),
                                                    in.begin() + static_cast<std::ptrdiff_t>(at + dataLen))}};
  pos = at + dataLen;
  return e;
}

// Whether plausible entries run from pos exactly to the end: where to go on after damage.
bool EntriesRunToTheEnd(const std::string& in, size_t pos) {
  while (pos < in.size())
    if (!ReadEntry(in, pos, true)) return false;
  return true;
}

// The key files already reported as damaged, so that each is logged once per run.
bool FirstReport(const std::string& path) {
  static std::mutex mutex;
  static std::set<std::string> reported;
  const std::lock_guard lock(mutex);
  return reported.insert(path).second;
}

}  // namespace

void SettingsKey::Load() {
  std::string bytes;
  std::string problem;  // why the file could not be read whole; empty when it could
  // O_NONBLOCK keeps the open from waiting for a writer when a FIFO is in the file's place; the
  // type check below then turns it down.
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // A missing file or folder is an empty key, not damage, so nothing is reported or moved aside.
    if (errno == ENOENT || errno == ENOTDIR) return;  // no such key yet
    problem = std::strerror(errno);
  } else {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      problem = std::strerror(errno);
    } else if (S_ISDIR(st.st_mode)) {
      problem = "a folder is in its place";
    } else if (!S_ISREG(st.st_mode)) {
      problem = "not a regular file";
    } else {
      char buffer[1 << 14];
      for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) problem = std::strerror(errno);
        if (n <= 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
      }
    }
    ::close(fd);
  }
  if (problem.empty()) {
    // Every entry that can be read is kept; after damage, reading goes on at the next place
    // from which whole entries run to the end of the file.
    size_t pos = sizeof kMagic;
    bool damaged = bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0;
    // Without the magic the entries may start anywhere, so the search begins at byte 0. If no
    // place fits, pos ends at the size and nothing is read.
    if (damaged)
      for (pos = 0; pos < bytes.size() && !EntriesRunToTheEnd(bytes, pos);) ++pos;
    while (pos < bytes.size()) {
      size_t next = pos;
      // Not limited to plausible entries: in an undamaged stretch, unknown types and long names
      // are kept, and Save writes them back.
      if (auto e = ReadEntry(bytes, next, false)) {
        std::string lower = Lower(e->name);
        // Of two entries whose names differ only in case, the later one wins.
        values_[std::move(lower)] = {std::move(e->name), std::move(e->value)};
        pos = next;
        continue;
      }
      damaged = true;
      // Moves on at least one byte, so the loop always ends. The end of the file itself counts as
      // a match, which stops the search when nothing more can be read.
      do ++pos;
      while (pos < bytes.size() && !EntriesRunToTheEnd(bytes, pos));
    }
    if (damaged) problem = "damaged, " + std::to_string(values_.size()) + " entries read";
  }
  if (problem.empty()) return;
  // Set after read errors too, when values_ is still empty, so the next save does not overwrite a
  // file whose contents were never seen.
  damaged_ = true;
  if (FirstReport(path_))
    DebugOutput("Kestrane: Settings file " + path_ + " cannot be read whole (" + problem +
                "); it is kept beside it as " + path_ + ".damaged when the key is next written\r\n");
}

// A damaged file goes aside (".damaged", or ".damaged.N" when taken) before a new one replaces it.
bool SettingsKey::KeepDamagedFileAside() {
  if (!damaged_) return true;
  // Tries ".damaged", then ".damaged.1" up to ".damaged.999". With all of them taken the save
  // fails and the damaged file stays where it is.
  for (int n = 0; n < 1000; ++n) {
    const std::string aside = path_ + ".damaged" + (n ? "." + std::to_string(n) : std::string());
    struct stat st {};
    // lstat also finds a dangling link, which stat would report as a free name.
    if (::lstat(aside.c_str(), &st) == 0) continue;
    // ENOENT means the damaged file has gone in the meantime, so there is nothing left to keep.
    if (std::rename(path_.c_str(), aside.c_str()) != 0 && errno != ENOENT) return false;
    // Cleared so that later saves do not move the good new file aside.
    damaged_ = false;
    return true;
  }
  return false;
}

// Writes a temporary file, syncs it and renames it over the key's file, so a reader finds either
// the old contents or the new, never half of them.
bool SettingsKey::Save() {
  if (!KeepDamagedFileAside()) return false;
  std::string out(kMagic, sizeof kMagic);
  for (const auto& [lower, entry] : values_) {
    PutU32(out, static_cast<uint32_t>(entry.first.size()));
    out += entry.first;
    PutU32(out, static_cast<uint32_t>(entry.second.type));
    PutU32(out, static_cast<uint32_t>(entry.second.data.size()));
    out.append(entry.second.data.begin(), entry.second.data.end());
  }
  std::error_code ec;
  const std::filesystem::path target(path_);
  // A failure here is not looked at, since the open below then fails as well.
  std::filesystem::create_directories(target.parent_path(), ec);
  // In the same directory, because rename cannot cross file systems; the process id keeps two
  // processes from sharing one temporary file.
  const std::string temp = path_ + ".tmp" + std::to_string(::getpid());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  // write may take only part of the data, so it goes on from done.
  while (done < out.size()) {
    const ssize_t n = ::write(fd, out.data() + done, out.size() - done);
    if (n <= 0) {
      ::close(fd);
      ::unlink(temp.c_str());
      return false;
    }
    done += static_cast<size_t>(n);
  }
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  if (!synced || std::rename(temp.c_str(), path_.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

std::optional<SettingValue> SettingsKey::Get(const std::string& name) const {
  auto it = values_.find(Lower(name));
  if (it == values_.end()) return std::nullopt;
  return it->second.second;
}

std::optional<uint32_t> SettingsKey::GetDword(const std::string& name) const {
  auto v = Get(name);
  // There is no conversion between types: a number stored as a string gives nothing here.
  if (!v || v->type != SettingType::Dword || v->data.size() != 4) return std::nullopt;
  return static_cast<uint32_t>(v->data[0]) | static_cast<uint32_t>(v->data[1]) << 8 |
         static_cast<uint32_t>(v->data[2]) << 16 | static_cast<uint32_t>(v->data[3]) << 24;
}

// Takes a value of any type and returns its raw bytes; a Dword gives its four bytes, lowest first.
std::optional<std::vector<uint8_t>> SettingsKey::GetBinary(const std::string& name) const {
  auto v = Get(name);
  if (!v) return std::nullopt;
  return v->data;
}

std::optional<std::string> SettingsKey::GetString(const std::string& name) const {
  auto v = Get(name);
  if (!v || v->type != SettingType::String) return std::nullopt;
  return std::string(v->data.begin(), v->data.end());
}

// When the save fails, the new value still stands in values_, and the next successful save writes
// it.
bool SettingsKey::Set(const std::string& name, SettingValue value) {
  values_[Lower(name)] = {name, std::move(value)};
  return Save();
}

bool SettingsKey::SetDword(const std::string& name, uint32_t value) {
  return Set(name, {SettingType::Dword,
                    {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                     static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)}});
}

bool SettingsKey::SetBinary(const std::string& name, const std::vector<uint8_t>& value) {
  return Set(name, {SettingType::Binary, value});
}

bool SettingsKey::SetString(const std::string& name, const std::string& value) {
  return Set(name, {SettingType::String, std::vector<uint8_t>(value.begin(), value.end())});
}

bool SettingsKey::Remove(const std::string& name) {
  // An absent name counts as success and leaves the file untouched.
  if (values_.erase(Lower(name)) == 0) return true;
  return Save();
}

}  // namespace kes
