#pragma once
// The textures of "textures.bin" by name, and the render targets 1 to 4 under the names
// "<Target 1>" to "<Target 4>". Textures may take their alpha from a second picture, use a
// colour key, be stored compressed, or stay as bytes until the scripts load them.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/Records.h"
#include "gfx/Device.h"

namespace kes {

class FileTable;

// Record type "Texture".
struct TEXTUREPARAMS : SELFPACKING {
  std::string filename;
  std::string alpha_filename;
  int32_t mipmaps = 1;
  uint32_t color_key = 0;
  int32_t testing_threshold = 0;
  int32_t texture_format = 1;
  int32_t compression = 1;
  int32_t explicitly_loadable = 0;

  std::string SaveText() const override;
  // Fields missing from the text read as 0 (empty), not as the defaults.
  void LoadText(std::string_view text) override;
};

struct TextureEntry {
  std::shared_ptr<gfx::Texture> texture;
  TEXTUREPARAMS params;
  uint32_t width = 0, height = 0;
  gfx::Format format = gfx::Format::Unknown;
  std::string container;
  std::vector<uint8_t> keptBytes;  // explicitly loadable textures: the picture to create from
};

// The Direct3D format for a "texture_format" code and the compression switch, given what
// the device supports.
gfx::Format ChooseTextureFormat(int32_t code, bool compression, bool dxt1, bool dxt3, bool l8, bool a8l8, bool v8u8);

// An uncompressed 32-bit DDS picture of width × height ARGB pixels, rows from the top.
std::vector<uint8_t> MakeArgbDds(uint32_t width, uint32_t height, const std::vector<uint32_t>& pixels);

class TextureManager {
 public:
  using Entries = std::map<std::string, std::unique_ptr<TextureEntry>, std::less<>>;

  // Loads "textures.bin" from files (none: no textures), then the four target aliases.
  // Throws the loaders' messages.
  explicit TextureManager(FileTable* files);
  ~TextureManager();
  TextureManager(const TextureManager&) = delete;
  TextureManager& operator=(const TextureManager&) = delete;

  static TextureManager* Current();

  // Reads "textures.bin" (type "TextureList") from files; entries of the same name are
  // replaced. Reports loading progress. Throws the first loading error; the textures before
  // it stay.
  void LoadList(FileTable& files);

  // Names beginning with '<' among the aliases, others among the files; exact match.
  TextureEntry* FindTexture(std::string_view name) const;
  // The entry's texture to stage, with alpha testing at its testing threshold; no entry or
  // no texture: no texture and no alpha testing.
  static void BindTexture(uint32_t stage, const TextureEntry* entry);

  // Takes target index's texture and viewport size into the alias "<Target index>".
  void RefreshTargetAlias(int index);

  // Explicitly loadable textures: create from the kept bytes / release the texture.
  void LoadToVideoMemory(std::string_view name);
  void UnloadFromVideoMemory(std::string_view name);

  // Deletes every file texture loaded from containerName.
  void UnloadContainer(std::string_view containerName);

  const Entries& Files() const { return files_; }
  const Entries& Aliases() const { return aliases_; }

 private:
  void LoadEntry(TextureEntry& entry, FileTable& files);
  void CreateFromBytes(TextureEntry& entry, const std::vector<uint8_t>& bytes);
  static void CheckShape(TextureEntry& entry);

  Entries files_;
  Entries aliases_;
};

// The record of "textures.bin": type "TextureList" with the items in order.
std::string WriteTextureList(const std::vector<TEXTUREPARAMS>& textures);

}  // namespace kes
