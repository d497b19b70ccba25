#pragma once
// Scene-drawing tests: content from a description text and solid textures, loaded into a
// headless preview device, and pixel read-back.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/DebugLog.h"
#include "render/TextureManager.h"
#include "scene/SceneDescription.h"
#include "scene/ScenePreview.h"

namespace kes::test {

inline int Channel(uint32_t c, int shift) { return static_cast<int>((c >> shift) & 255); }

// True when red, green and blue are within tol of (r, g, b).
inline bool Near(uint32_t c, int r, int g, int b, int tol = 1) {
  return std::abs(Channel(c, 16) - r) <= tol && std::abs(Channel(c, 8) - g) <= tol && std::abs(Channel(c, 0) - b) <= tol;
}

inline std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

inline std::string Rgb(uint32_t c) {
  return "(" + std::to_string(Channel(c, 16)) + "," + std::to_string(Channel(c, 8)) + "," +
         std::to_string(Channel(c, 0)) + ")";
}

class SceneRenderTest : public ::testing::Test {
 public:
  using Files = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

 protected:
  void SetUp() override {
    SetLogToStderr(false);
    SetLogSink([this](std::string_view t) { log.append(t); });
  }
  void TearDown() override {
    preview.reset();
    SetLogSink(nullptr);
    SetLogToStderr(true);
  }

  // The files of description plus "textures.bin" with a 4 × 4 solid picture per texture.
  // extra files (render targets, shaders) are added as given.
  static Files ContentFiles(const std::string& description, const std::map<std::string, uint32_t>& textures,
                            const Files& extra = {}) {
    SceneDescription d;
    ParseSceneDescription(description, "test.scene", d);
    Files files = BuildContent(d, true);
    files.insert(files.end(), extra.begin(), extra.end());
    std::vector<TEXTUREPARAMS> list;
    for (const auto& [name, argb] : textures) {
      TEXTUREPARAMS p;
      p.filename = name;
      p.compression = 0;
      list.push_back(p);
      files.emplace_back(name, MakeArgbDds(4, 4, std::vector<uint32_t>(16, argb)));
    }
    const std::string rec = WriteTextureList(list);
    files.emplace_back("textures.bin", std::vector<uint8_t>(rec.begin(), rec.end()));
    return files;
  }
  static FileTable Content(const std::string& description, const std::map<std::string, uint32_t>& textures,
                           const Files& extra = {}) {
    FileTable files;
    for (const auto& [name, bytes] : ContentFiles(description, textures, extra))
      files.Insert(LowerCaseName(name)) = bytes;
    return files;
  }

  // Loads the content into a new preview of w × h; caps goes through KESTRANE_GFX_CAPS.
  void Load(const std::string& description, const std::map<std::string, uint32_t>& textures, uint32_t w = 64,
            uint32_t h = 64, const char* caps = nullptr, const Files& extra = {}) {
    preview.reset();
    FileTable files = Content(description, textures, extra);
    if (caps) setenv("KESTRANE_GFX_CAPS", caps, 1);
    preview = std::make_unique<ScenePreview>(files, w, h);
    if (caps) unsetenv("KESTRANE_GFX_CAPS");
  }

  Scene& SceneNamed(const std::string& name) {
    Scene* s = preview->Scenes().FindScene(name);
    if (!s) throw std::runtime_error("no scene " + name);
    return *s;
  }

  std::vector<uint32_t> Frame(const std::string& scene, int32_t time = 0, int32_t camera = 0, const Plane& mirror = {}) {
    preview->Render(SceneNamed(scene), time, camera, mirror);
    return preview->ReadBackBuffer();
  }
  uint32_t At(const std::vector<uint32_t>& frame, uint32_t x, uint32_t y) const {
    return frame[static_cast<size_t>(y) * preview->Width() + x];
  }

  std::unique_ptr<ScenePreview> preview;
  std::string log;
};

}  // namespace kes::test
