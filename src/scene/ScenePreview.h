#pragma once
// One scene frame without the engine: a headless device of a given size with the content of a
// file table loaded the way start-up loads it (render targets, shadow maps, textures, shaders,
// scenes).
// Used by the preview tool and by tests.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/FileTable.h"
#include "gfx/Device.h"
#include "math/Vector.h"
#include "scene/SceneList.h"

namespace kes {

class Window;
class Target;
class TextureManager;
class ShaderManager;
class ShadowMapper;

// Every file below dir into files, under the names the archive gives them (lower case, '\'
// separators). Throws "Not a folder: ..." and "Cannot read ...".
void LoadFolder(const std::string& dir, FileTable& files);

class ScenePreview {
 public:
  // KESTRANE_GFX_CAPS adjusts the device's capabilities as for the engine. Throws the loaders'
  // messages and "Cannot create the graphics device".
  ScenePreview(FileTable& files, uint32_t width, uint32_t height);
  ~ScenePreview();
  ScenePreview(const ScenePreview&) = delete;
  ScenePreview& operator=(const ScenePreview&) = delete;

  SceneList& Scenes() { return *scenes_; }
  gfx::Device* Device() { return device_.get(); }
  Target& Targets() { return *target_; }
  ShadowMapper& Shadows() { return *shadows_; }

  // Starts a frame (pending clears, the frame's base states), draws scene into the screen and
  // ends the frame.
  void Render(Scene& scene, int32_t time, int32_t camera, const Plane& mirror = {});
  // The same frame around any drawing (an effect's Draw).
  void RenderWith(const std::function<void()>& draw);
  // The back buffer as ARGB pixels, rows from the top.
  std::vector<uint32_t> ReadBackBuffer();
  uint32_t Width() const { return width_; }
  uint32_t Height() const { return height_; }

 private:
  uint32_t width_, height_;
  std::unique_ptr<Window> window_;
  std::unique_ptr<gfx::Device> device_;
  std::unique_ptr<Target> target_;
  std::unique_ptr<ShadowMapper> shadows_;
  std::unique_ptr<TextureManager> textures_;
  std::unique_ptr<ShaderManager> shaders_;
  std::unique_ptr<SceneList> scenes_;
};

}  // namespace kes
