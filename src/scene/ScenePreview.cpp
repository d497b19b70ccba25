/*
 * Reads a folder into a file table, opens a window and a graphics device, loads the listed scenes
 * and draws them on request, after which the pixels can be copied out. Construction and
 * destruction mirror each other around the global gfx::Display. The scene loader reads that state,
 * so it must be filled before scenes are loaded, and it is emptied before the device goes. Each
 * drawing call is a whole frame, and the back buffer is read between frames.
 */
#include "scene/ScenePreview.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "gfx/Display.h"
#include "gfx/Pixels.h"
#include "platform/Error.h"
#include "platform/Window.h"
#include "render/ShaderManager.h"
#include "render/StateSet.h"
#include "render/Target.h"
#include "render/TextureManager.h"
#include "scene/SceneRenderer.h"
#include "scene/ShadowMapper.h"

namespace fs = std::filesystem;

namespace kes {

void LoadFolder(const std::string& dir, FileTable& files) {
  if (!fs::is_directory(dir)) throw Error("Not a folder: " + dir);
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    // generic_string uses '/' on each platform, so one replacement is enough: Sub/A.bin is stored
    // as sub\a.bin.
    std::string name = fs::relative(entry.path(), dir).generic_string();
    for (char& c : name)
      if (c == '/') c = '\\';
    std::ifstream in(entry.path(), std::ios::binary);
    if (!in) throw Error("Cannot read " + entry.path().string());
    files.Insert(LowerCaseName(name)).assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
}

ScenePreview::ScenePreview(FileTable& files, uint32_t width, uint32_t height) : width_(width), height_(height) {
  std::string error;
  if (!InitVideo(true, &error)) throw Error("Cannot start video: " + error);
  window_ = std::make_unique<Window>("kestrane-scene", static_cast<int>(width), static_cast<int>(height), false);
  gfx::PresentParams pp;
  pp.backBufferWidth = width;
  pp.backBufferHeight = height;
  pp.backBufferFormat = gfx::Format::X8R8G8B8;
  pp.windowed = true;
  pp.enableAutoDepthStencil = true;
  pp.autoDepthStencilFormat = gfx::Format::D24S8;
  pp.presentationInterval = gfx::PRESENT_INTERVAL_IMMEDIATE;
  if (Failed(gfx::CreateDevice(*window_, pp, nullptr, &device_))) throw Error("Cannot create the graphics device");
  gfx::DisplayInfo& d = gfx::Display();
  d = gfx::DisplayInfo{};
  d.device = device_.get();
  d.presentParams = pp;
  // Step 10 of the scene loader reads these caps, so they must be set before LoadList runs below.
  device_->GetDeviceCaps(&d.caps);
  gfx::ProbeTextureFormats(d);
  target_ = std::make_unique<Target>(&files);
  shadows_ = std::make_unique<ShadowMapper>();
  textures_ = std::make_unique<TextureManager>(&files);
  shaders_ = std::make_unique<ShaderManager>(&files);
  scenes_ = std::make_unique<SceneList>();
  scenes_->LoadList(files);
}

ScenePreview::~ScenePreview() {
  scenes_.reset();
  shaders_.reset();
  textures_.reset();
  shadows_.reset();
  target_.reset();
  // State blocks are deleted while the device still exists; the window goes last because the
  // device was created on it.
  DeleteAllStateBlocks();
  gfx::Display() = gfx::DisplayInfo{};
  device_.reset();
  window_.reset();
}

void ScenePreview::Render(Scene& scene, int32_t time, int32_t camera, const Plane& mirror) {
  RenderWith([&] { RenderScene(time, scene, 0, camera, mirror); });
}

void ScenePreview::RenderWith(const std::function<void()>& draw) {
  gfx::DisplayInfo& d = gfx::Display();
  target_->BeginFrame();
  static DefaultStates defaults;
  defaults.Apply(0);
  d.stencilActive = false;
  draw();
  target_->SelectTarget(0, 1, 0xFF000000, false, false);
  if (d.inScene) device_->EndScene();
  d.inScene = false;
}

// The result has width_ * height_ values in every case; on failure they are all 0, which also
// means alpha 0.
std::vector<uint32_t> ScenePreview::ReadBackBuffer() {
  std::vector<uint32_t> out(static_cast<size_t>(width_) * height_);
  std::shared_ptr<gfx::Surface> back;
  if (Failed(device_->GetBackBuffer(0, gfx::BackBufferType::Mono, &back)) || !back) return out;
  gfx::LockedRect lr;
  // The decoder is told to read width_ by height_ pixels, so a surface of another size is refused.
  if (back->Width() != width_ || back->Height() != height_) return out;
  if (Failed(back->LockRect(&lr, nullptr, gfx::LOCK_READONLY)) || !lr.bits) return out;
  gfx::DecodeToArgb(back->GetFormat(), static_cast<const uint8_t*>(lr.bits), static_cast<uint32_t>(lr.pitch),
                    width_, height_, out.data());
  back->UnlockRect();
  return out;
}

}  // namespace kes
