/*
 * Loads named shaders from the file table into device handles and keeps them in a map until they
 * are replaced, unloaded by container or destroyed with the manager. LoadShaderList walks the list
 * record and hands each item to CreateShader, which builds the device object first and only then
 * touches the map. The map owns the handles, so an entry is deleted from the device before it is
 * dropped or overwritten. WriteShaderList produces the record that LoadShaderList reads.
 */
#include "render/ShaderManager.h"

#include <cstring>

#include "archive/FileTable.h"
#include "archive/Records.h"
#include "gfx/Display.h"
#include "gfx/Shader.h"

namespace kes {
namespace {

ShaderManager* g_current = nullptr;

constexpr std::string_view kListType = "ShaderList";

}  // namespace

// For "skin.2.vso" (10 characters) index 4 is '.' and index 5 is '2', so it counts as skinning.
bool IsSkinningShaderName(std::string_view name) {
  const size_t n = name.size();
  return n > 6 && name[n - 6] == '.' && name[n - 5] >= '1' && name[n - 5] <= '4';
}

// Order matters, since the elements are read from stream 0 one after another: 12 + 12 + 8 = 32
// bytes per vertex, or 44 with the extra 12 bytes of weights.
std::vector<uint32_t> StreamDeclaration(bool skinning) {
  std::vector<uint32_t> d = {gfx::VsdStream(0), gfx::VsdReg(0, gfx::VSDT_FLOAT3)};
  if (skinning) d.push_back(gfx::VsdReg(1, gfx::VSDT_FLOAT3));
  d.push_back(gfx::VsdReg(3, gfx::VSDT_FLOAT3));
  d.push_back(gfx::VsdReg(7, gfx::VSDT_FLOAT2));
  d.push_back(gfx::VSD_END_TOKEN);
  return d;
}

ShaderManager* ShaderManager::Current() { return g_current; }

ShaderManager::ShaderManager(FileTable* files) {
  g_current = this;
  if (files) LoadShaderList(*files);
}

ShaderManager::~ShaderManager() {
  for (const auto& [name, e] : shaders_) DeleteFromDevice(e);
  // A newer manager may have taken over as current; destroying an older one must not clear it.
  if (g_current == this) g_current = nullptr;
}

void ShaderManager::DeleteFromDevice(const ShaderEntry& e) {
  gfx::Device* dev = gfx::TheDevice();
  if (!dev) return;
  if (e.isPixel)
    dev->DeletePixelShader(e.handle);
  else
    dev->DeleteVertexShader(e.handle);
}

void ShaderManager::LoadShaderList(FileTable& files) {
  std::vector<uint8_t> bytes;
  if (!files.Take("shaders.bin", bytes)) return;
  const FieldMap list = ParseRecord(RecordText(bytes));
  if (!IsRecordType(list, kListType)) return;
  // Items are numbered from 0 and the first empty one ends the list, so a gap would hide
  // everything after it.
  for (int k = 0;; ++k) {
    const std::string item = GetItem(list, k);
    if (item.empty()) break;
    const FieldMap m = ParseRecord(item);
    const uint16_t count = GetUInt16(m, "num_constants");
    std::vector<uint32_t> words(count, 0);
    if (count > 0) GetBinary(m, "constants", words.data(), words.size() * 4);
    CreateShader(files, GetText(m, "filename"), GetUInt8(m, "b_pixel") != 0, words);
  }
}

Result ShaderManager::CreateShader(FileTable& files, const std::string& name, bool isPixel,
                                   const std::vector<uint32_t>& constants) {
  std::vector<uint8_t> bytes;
  if (!files.Take(name, bytes) || bytes.size() < 4) return res::MOREDATA;
  gfx::DisplayInfo& d = gfx::Display();
  gfx::Device* dev = d.device;
  if (!dev) return res::INVALIDCALL;
  // Whole words only: a 10-byte file gives 2 words and its last 2 bytes are ignored.
  std::vector<uint32_t> code(bytes.size() / 4);
  std::memcpy(code.data(), bytes.data(), code.size() * 4);
  ShaderEntry e;
  e.isPixel = isPixel;
  e.container = files.ContainerName();
  Result r;
  if (isPixel) {
    r = dev->CreatePixelShader(code.data(), code.size(), &e.handle);
  } else {
    const bool skinning = IsSkinningShaderName(name);
    std::vector<uint32_t> decl = constants;
    const std::vector<uint32_t> stream = StreamDeclaration(skinning);
    // The constants go in front because the stream part ends with the end token, which closes the
    // declaration.
    decl.insert(decl.end(), stream.begin(), stream.end());
    if (d.shaderVpUsage == gfx::USAGE_SOFTWAREPROCESSING) {
      if (skinning)
        d.vp2Usage = d.vp4Usage = gfx::USAGE_SOFTWAREPROCESSING;
      else
        d.vpUsage = gfx::USAGE_SOFTWAREPROCESSING;
    }
    r = dev->CreateVertexShader(decl.data(), decl.size(), code.data(), code.size(), d.shaderVpUsage, &e.handle);
    e.declarationTokens = constants;
  }
  // Leaving here keeps an existing shader of the same name in place and usable.
  if (Failed(r)) return r;
  const auto it = shaders_.find(name);
  if (it != shaders_.end()) {
    // The old handle is known only to this entry, so it must be released before the overwrite.
    DeleteFromDevice(it->second);
    it->second = std::move(e);
  } else {
    shaders_.emplace(name, std::move(e));
  }
  return r;
}

const ShaderEntry* ShaderManager::FindShader(std::string_view name) const {
  const auto it = shaders_.find(name);
  return it == shaders_.end() ? nullptr : &it->second;
}

void ShaderManager::UnloadContainer(std::string_view containerName) {
  for (auto it = shaders_.begin(); it != shaders_.end();) {
    if (it->second.container == containerName) {
      DeleteFromDevice(it->second);
      // erase returns the following entry, which keeps the loop valid while entries are removed.
      it = shaders_.erase(it);
    } else {
      ++it;
    }
  }
}

std::string WriteShaderList(const std::vector<ShaderListItem>& items) {
  FieldMap list = NewRecord(kListType);
  for (size_t i = 0; i < items.size(); ++i) {
    FieldMap m;
    SetText(m, "filename", items[i].filename);
    SetUInt8(m, "b_pixel", items[i].pixel ? 1 : 0);
    SetUInt16(m, "num_constants", static_cast<uint16_t>(items[i].constants.size()));
    if (!items[i].constants.empty())
      SetBinary(m, "constants", items[i].constants.data(), items[i].constants.size() * 4);
    // Numbered from 0 without gaps, as the loader stops at the first missing item.
    SetItem(list, static_cast<int>(i), FormatRecord(m));
  }
  return FormatRecord(list);
}

}  // namespace kes
