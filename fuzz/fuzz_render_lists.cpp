// Fuzz entry for the render lists "targets.bin", "textures.bin" and "shaders.bin": the same
// bytes go to all three loaders, whose record type picks the one that reads them. There is no
// graphics device, so the records are read and checked, but no texture, target or shader is
// created. Any bytes load or fail with a loader's message, never a fault.
// Input: the list, then files for the list to name, each after a "\0FILE\0" marker as
// "name\nbytes".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/FileTable.h"
#include "archive/Progress.h"
#include "gfx/Display.h"
#include "platform/DebugLog.h"
#include "platform/Error.h"
#include "render/ShaderManager.h"
#include "render/Target.h"
#include "render/TextureManager.h"

namespace {

constexpr uint32_t kScreenW = 640, kScreenH = 480;

void Fill(kes::FileTable& files, std::string_view all) {
  constexpr std::string_view kMarker("\0FILE\0", 6);
  size_t marker = all.find(kMarker);
  const std::string_view list = all.substr(0, marker);
  for (const char* name : {"targets.bin", "textures.bin", "shaders.bin"})
    files.Insert(name).assign(list.begin(), list.end());
  while (marker != std::string_view::npos) {
    const size_t start = marker + kMarker.size();
    marker = all.find(kMarker, start);
    const std::string_view file = all.substr(start, marker == std::string_view::npos ? marker : marker - start);
    const size_t eol = file.find('\n');
    if (eol == std::string_view::npos) continue;
    const std::string_view bytes = file.substr(eol + 1);
    files.Insert(kes::LowerCaseName(file.substr(0, eol))).assign(bytes.begin(), bytes.end());
  }
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool SameParams(const kes::TEXTUREPARAMS& a, const kes::TEXTUREPARAMS& b) {
  return a.filename == b.filename && a.alpha_filename == b.alpha_filename && a.mipmaps == b.mipmaps &&
         a.color_key == b.color_key && a.testing_threshold == b.testing_threshold &&
         a.texture_format == b.texture_format && a.compression == b.compression &&
         a.explicitly_loadable == b.explicitly_loadable;
}

std::unique_ptr<kes::TextureManager> LoadTextures(kes::FileTable& files) {
  std::unique_ptr<kes::TextureManager> tm;
  try {
    tm = std::make_unique<kes::TextureManager>(&files);
  } catch (const kes::Error& e) {
    const std::string_view m = e.what();
    if (!StartsWith(m, "Cannot open texture file ") && !StartsWith(m, "Alpha channel ") &&
        !StartsWith(m, "Cannot copy alpha channel ") && !StartsWith(m, "Texture "))
      std::abort();
    if (kes::TextureManager::Current()) std::abort();
    return nullptr;
  }
  if (tm->Aliases().size() != 4) std::abort();
  for (const auto& [name, entry] : tm->Files()) {
    if (name != entry->params.filename) std::abort();
    // The parameters survive their own record.
    kes::TEXTUREPARAMS back;
    back.LoadText(entry->params.SaveText());
    if (!SameParams(back, entry->params)) std::abort();
    if (entry->texture || (!entry->params.explicitly_loadable && !entry->keptBytes.empty())) std::abort();
    tm->LoadToVideoMemory(name);
    tm->UnloadFromVideoMemory(name);
    if (tm->FindTexture(name) != entry.get() && name.compare(0, 1, "<") != 0) std::abort();
  }
  return tm;
}

void CheckTargets(kes::Target& t) {
  if (t.SlotCount() < 1 || t.TargetType(0) != 5) std::abort();
  const kes::TargetSlot& s0 = *t.Slot(0);
  if (s0.width != kScreenW || s0.height != kScreenH || s0.viewport.y + s0.viewport.height > kScreenH) std::abort();
  // The record written from what was read reads back to itself.
  const std::string saved = t.SaveText();
  t.LoadText(saved);
  if (t.SaveText() != saved) std::abort();
  for (uint32_t i = 0; i <= t.SlotCount(); ++i) (void)t.GetTargetScale(i);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kes::SetLogToStderr(false);
  kes::SetLoadingProgressHook([](int percent) {
    if (percent < 0 || percent > 100) std::abort();
  });
  kes::gfx::PresentParams& pp = kes::gfx::Display().presentParams;
  pp.backBufferWidth = kScreenW;
  pp.backBufferHeight = kScreenH;
  pp.backBufferFormat = kes::gfx::Format::X8R8G8B8;
  pp.autoDepthStencilFormat = kes::gfx::Format::D24S8;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kes::FileTable files;
  Fill(files, std::string_view(reinterpret_cast<const char*>(data), size));

  const std::unique_ptr<kes::TextureManager> textures = LoadTextures(files);
  {
    kes::Target targets(&files);
    CheckTargets(targets);
  }
  kes::ShaderManager shaders(&files);
  // Without a device no shader is created.
  if (!shaders.Shaders().empty()) std::abort();
  if (textures) textures->UnloadContainer(files.ContainerName());
  return 0;
}
