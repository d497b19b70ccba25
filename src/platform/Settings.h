#pragma once
// Settings store in place of the registry: one file per key under the config directory,
// typed values (DWORD, binary, string), binary-safe, written atomically on every change.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kes {

enum class SettingType : uint32_t { Dword = 4, Binary = 3, String = 1 };

struct SettingValue {
  SettingType type = SettingType::Binary;
  std::vector<uint8_t> data;
};

// $KESTRANE_CONFIG_DIR, else $XDG_CONFIG_HOME/kestrane, else ~/.config/kestrane.
std::string SettingsDirectory();

class SettingsKey {
 public:
  // key is a registry-style path ("Software\\Tolvern\\Sablewick"); names compare case-insensitively.
  // A file that cannot be read whole (damaged, unreadable, a folder in its place) gives every entry
  // that can be read, is logged once, and is kept aside as FILE.damaged before the key is written.
  explicit SettingsKey(std::string key, std::string directory = SettingsDirectory());

  std::optional<uint32_t> GetDword(const std::string& name) const;
  std::optional<std::vector<uint8_t>> GetBinary(const std::string& name) const;
  std::optional<std::string> GetString(const std::string& name) const;
  std::optional<SettingValue> Get(const std::string& name) const;

  // Each setter rewrites the key's file atomically; false when it cannot be written.
  bool SetDword(const std::string& name, uint32_t value);
  bool SetBinary(const std::string& name, const std::vector<uint8_t>& value);
  bool SetString(const std::string& name, const std::string& value);
  bool Set(const std::string& name, SettingValue value);
  bool Remove(const std::string& name);

  const std::string& FilePath() const { return path_; }

 private:
  void Load();
  bool Save();
  bool KeepDamagedFileAside();

  std::string path_;
  bool damaged_ = false;
  std::map<std::string, std::pair<std::string, SettingValue>> values_;  // lower-cased name -> (name, value)
};

}  // namespace kes
