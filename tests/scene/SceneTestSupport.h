#pragma once
// Builders shared by the scene tests: small scene files, geometry files and a file table.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "archive/FileTable.h"
#include "gfx/Display.h"
#include "platform/Window.h"
#include "platform/DebugLog.h"
#include "scene/GeometryWriter.h"
#include "scene/SceneWriter.h"

namespace kes::test {

// Test names from the cases' descriptions (their what member).
template <typename Case>
std::string CaseName(const testing::TestParamInfo<Case>& param) {
  std::string name;
  for (const char* p = param.param.what; *p; ++p)
    if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
  return name;
}

// A key track of constant segments.
inline ScalarTrack Steps(std::initializer_list<std::pair<int32_t, float>> keys, bool loop = false) {
  ScalarTrack t;
  t.loop = loop;
  for (auto [time, v] : keys) t.keys.push_back({time, {LINEAR, v, 0, 0}});
  return t;
}

// A joint track with linear keys.
inline VectorTrack Linear(std::initializer_list<std::pair<int32_t, Vec3>> keys, bool loop = false) {
  VectorTrack t;
  t.loop = loop;
  for (auto [time, v] : keys) t.keys.push_back({time, {LINEAR, v, {}, {}}});
  return t;
}

inline SceneObjectRecord MakeObject(uint8_t type, std::string name, uint16_t parent = 0xFFFF) {
  SceneObjectRecord o;
  o.type = type;
  o.name = std::move(name);
  o.parent = parent;
  return o;
}

inline SceneObjectRecord MakeCamera(std::string name = "cam", uint16_t target = 0xFFFF) {
  SceneObjectRecord o = MakeObject(5, std::move(name));
  o.target = target;
  return o;
}

inline SceneObjectRecord MakeMesh(std::string name, std::string geometry, uint16_t material = 0xFFFF,
                                  uint16_t parent = 0xFFFF) {
  SceneObjectRecord o = MakeObject(2, std::move(name), parent);
  o.geometry = std::move(geometry);
  o.material = material;
  return o;
}

inline SceneMaterialRecord MakeMaterial(std::string name, std::string texture = "t.png") {
  SceneMaterialRecord m;
  m.name = std::move(name);
  m.texture = std::move(texture);
  return m;
}

// A quad of face size 4 in the z = 0 plane, with normals and texture coordinates.
inline GeometryFileData QuadMesh(std::string name = "quad", int level = 0) {
  GeometryFileData g;
  g.name = std::move(name);
  g.faceSize = 4;
  g.subdivisionLevel = level;
  g.positions = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
  g.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
  g.texcoords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  g.indices = {0, 1, 2, 3};
  return g;
}

// A triangle strip of n vertices as a triangle list mesh (n - 2 triangles).
inline GeometryFileData StripMesh(std::string name, size_t n, int weights = 0) {
  GeometryFileData g;
  g.name = std::move(name);
  g.faceSize = 3;
  g.weightsPerVertex = weights;
  for (size_t i = 0; i < n; ++i) {
    g.positions.push_back({static_cast<float>(i / 2), static_cast<float>(i % 2), 0});
    if (weights) g.weights.push_back({1, 0, 0});
  }
  for (size_t i = 0; i + 2 < n; ++i)
    for (size_t k = 0; k < 3; ++k) g.indices.push_back(static_cast<uint16_t>(i + k));
  return g;
}

inline void AddFile(FileTable& files, const std::string& name, std::vector<uint8_t> bytes) {
  files.Insert(LowerCaseName(name)) = std::move(bytes);
}
inline void AddFile(FileTable& files, const std::string& name, std::string_view text) {
  files.Insert(LowerCaseName(name)) = std::vector<uint8_t>(text.begin(), text.end());
}

// A headless display device, installed as the program's device while the object lives.
class HeadlessDevice {
 public:
  HeadlessDevice() {
    std::string error;
    if (!InitVideo(true, &error)) throw std::runtime_error(error);
    window_ = std::make_unique<Window>("scene", 64, 48, false);
    gfx::PresentParams params;
    params.backBufferWidth = 64;
    params.backBufferHeight = 48;
    params.backBufferFormat = gfx::Format::X8R8G8B8;
    if (gfx::CreateDevice(*window_, params, nullptr, &device_) != res::OK) throw std::runtime_error("no device");
    gfx::Display().device = device_.get();
  }
  ~HeadlessDevice() {
    gfx::Display().device = nullptr;
    device_.reset();
    window_.reset();
  }
  gfx::Device& Device() { return *device_; }
  // A recorded (empty) state block.
  uint32_t RecordBlock() {
    uint32_t handle = 0;
    device_->BeginStateBlock();
    device_->EndStateBlock(&handle);
    return handle;
  }
  bool BlockExists(uint32_t handle) { return device_->ApplyStateBlock(handle) == res::OK; }

 private:
  std::unique_ptr<Window> window_;
  std::unique_ptr<gfx::Device> device_;
};

// Captures log lines for the lifetime of the object and keeps them off stderr.
class LogCapture {
 public:
  LogCapture() {
    SetLogToStderr(false);
    SetLogSink([this](std::string_view line) { text += line; });
  }
  ~LogCapture() {
    SetLogSink(nullptr);
    SetLogToStderr(true);
  }
  std::string text;
};

}  // namespace kes::test
