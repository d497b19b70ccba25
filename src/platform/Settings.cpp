/*
 * Keeps named, typed values in one file per key. The constructor loads the file into a map, the
 * getters answer from that map, and a change updates the map and then rewrites the whole file
 * through Save. Names are looked up without regard to case, while the file keeps the spelling last
 * set. Two objects on the same key do not see each other's later changes, and the last one to save
 * replaces the file.
 */
#include "platform/Settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace kes {
namespace {

// Raw bytes without a terminator, so sizeof is the exact header length.
constexpr char kMagic[8] = {'K', 'E', 'S', 'C', 'F', 'G', '1', '\n'};

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// "Software\\Tolvern\\Sablewick" -> "software/tolvern/sablewick.cfg"; empty, "." and ".."
// components are dropped so a key never leaves the directory.
std::string KeyFileName(const std::string& key) {
  std::string out;
  std::string part;
  // Ends one component. The slash goes in only between components that are kept, so the result
  // never starts with one: \A\..\B gives a/b.cfg.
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
      // Among these is the zero byte, which would cut the path short where it is passed as a C
      // string.
      part += '_';
    } else {
      part += c;
    }
  }
  flush();
  if (out.empty()) out = "default";
  return out + ".cfg";
}

void PutU32(std::string& out, uint32_t v) {
  // Lowest byte first whatever the machine: 0x01020304 is stored as 04 03 02 01.
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

bool GetU32(const std::string& in, size_t& pos, uint32_t& v) {
  // The size test comes first because in.size() - 4 would wrap on a shorter input. On failure pos
  // is left alone.
  if (in.size() < 4 || pos > in.size() - 4) return false;
  v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(in[pos + i])) << (8 * i);
  pos += 4;
  return true;
}

}  // namespace

std::string SettingsDirectory() {
  // A variable that is set but empty counts as unset, and the next choice is tried.
  if (const char* d = std::getenv("KESTRANE_CONFIG_DIR"); d && *d) return d;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) return std::string(x) + "/kestrane";
  if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.config/kestrane";
  return ".kestrane";
}

SettingsKey::SettingsKey(std::string key, std::string directory)
    : path_(directory + "/" + KeyFileName(key)) {
  Load();
}

void SettingsKey::Load() {
  std::ifstream in(path_, std::ios::binary);
  if (!in) return;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that is too short or has another header is ignored, and the key starts empty.
  if (bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return;
  size_t pos = sizeof kMagic;
  while (pos < bytes.size()) {
    uint32_t nameLen, type, dataLen;
    // Lengths are compared with the bytes left, since adding a huge length to pos first could
    // wrap. A truncated entry ends the load, but the entries before it stay.
    if (!GetU32(bytes, pos, nameLen) || nameLen > bytes.size() - pos) return;
    std::string name = bytes.substr(pos, nameLen);
    pos += nameLen;
    if (!GetU32(bytes, pos, type) || !GetU32(bytes, pos, dataLen) || dataLen > bytes.size() - pos) return;
    SettingValue v{static_cast<SettingType>(type),
                   std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                                        bytes.begin() + static_cast<std::ptrdiff_t>(pos + dataLen))};
    pos += dataLen;
    values_[Lower(name)] = {name, std::move(v)};
  }
}

bool SettingsKey::Save() const {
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
  // The error code only prevents an exception; if the directory is still absent, open fails below.
  std::filesystem::create_directories(target.parent_path(), ec);
  // Written next to the target so that the rename stays on one file system and replaces the old
  // file in one step. The process id keeps two processes from sharing a temporary file.
  const std::string temp = path_ + ".tmp" + std::to_string(::getpid());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::write(fd, out.data() + done, out.size() - done);
    if (n <= 0) {
      ::close(fd);
      ::unlink(temp.c_str());
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // Synced before the rename, so the final name is not given to data that has yet to reach the
  // disk.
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
  // The size is checked as well because a loaded file may pair this type with data of another
  // length.
  if (!v || v->type != SettingType::Dword || v->data.size() != 4) return std::nullopt;
  return static_cast<uint32_t>(v->data[0]) | static_cast<uint32_t>(v->data[1]) << 8 |
         static_cast<uint32_t>(v->data[2]) << 16 | static_cast<uint32_t>(v->data[3]) << 24;
}

std::optional<std::vector<uint8_t>> SettingsKey::GetBinary(const std::string& name) const {
  auto v = Get(name);
  // The type is not checked, so this returns the raw bytes of a value of another type too.
  if (!v) return std::nullopt;
  return v->data;
}

std::optional<std::string> SettingsKey::GetString(const std::string& name) const {
  auto v = Get(name);
  if (!v || v->type != SettingType::String) return std::nullopt;
  return std::string(v->data.begin(), v->data.end());
}

bool SettingsKey::Set(const std::string& name, SettingValue value) {
  // The map changes before the write, so after a false return the new value still reads back from
  // this object.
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
  // Removing an absent name succeeds without touching the file.
  if (values_.erase(Lower(name)) == 0) return true;
  return Save();
}

}  // namespace kes
