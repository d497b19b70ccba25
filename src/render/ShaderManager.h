#pragma once
// The precompiled vertex and pixel shaders of "shaders.bin", by name.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Result.h"

namespace kes {

class FileTable;

struct ShaderEntry {
  bool isPixel = false;
  uint32_t handle = 0;
  std::vector<uint32_t> declarationTokens;  // vertex shaders: the list's "constants" words
  std::string container;
};

// A vertex shader whose name ends like ".2.vso": longer than 6 characters, '.' sixth from
// the end and a digit 1..4 fifth from the end. It reads blend weights from register 1.
bool IsSkinningShaderName(std::string_view name);

// The stream declaration appended after the "constants" words.
std::vector<uint32_t> StreamDeclaration(bool skinning);

class ShaderManager {
 public:
  // Loads "shaders.bin" from files (none: no shaders).
  explicit ShaderManager(FileTable* files);
  ~ShaderManager();
  ShaderManager(const ShaderManager&) = delete;
  ShaderManager& operator=(const ShaderManager&) = delete;

  static ShaderManager* Current();

  // Reads "shaders.bin" (type "ShaderList"); a shader that fails is simply absent.
  void LoadShaderList(FileTable& files);
  // Creates the shader from the file name of files; MOREDATA for a missing file or one
  // shorter than 4 bytes, else the device's result. A success replaces a same-named entry.
  Result CreateShader(FileTable& files, const std::string& name, bool isPixel, const std::vector<uint32_t>& constants);
  const ShaderEntry* FindShader(std::string_view name) const;
  // Deletes every shader loaded from containerName.
  void UnloadContainer(std::string_view containerName);

  const std::map<std::string, ShaderEntry, std::less<>>& Shaders() const { return shaders_; }

 private:
  static void DeleteFromDevice(const ShaderEntry& e);
  std::map<std::string, ShaderEntry, std::less<>> shaders_;
};

struct ShaderListItem {
  std::string filename;
  bool pixel = false;
  std::vector<uint32_t> constants;
};

// The record of "shaders.bin": type "ShaderList" with the items in order.
std::string WriteShaderList(const std::vector<ShaderListItem>& items);

}  // namespace kes
