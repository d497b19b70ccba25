#pragma once
// Drawing a scene: its animation at a time, the camera, the recorded states, the environment
// cube map and the visible objects, opaque near to far, translucent far to near.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "math/Matrix.h"
#include "render/StateSets.h"
#include "scene/Object.h"
#include "scene/Scene.h"

namespace kes {

struct TextureEntry;

// One pass's camera: what the objects' Render and the bump factors read.
struct SceneView {
  Mat4 view;
  Mat4 projection;
  Mat4 viewProjection;
  Vec3 eye;
  // World-space directions of the camera's right, down and back (camera-facing geometry).
  Vec3 right{1, 0, 0}, down{0, -1, 0}, back{0, 0, -1};
  const Scene* scene = nullptr;
  // The view reflects the scene: front faces wind the other way round.
  bool mirrored = false;
};

// A pass's camera from its view, projection and eye (the camera basis left as it is).
SceneView MakeSceneView(const Scene& scene, const Mat4& view, const Mat4& projection, Vec3 eye);

struct RenderEntry {
  RenderableObject* object = nullptr;
  int material = -1;
  const TextureEntry* textureGroup = nullptr;  // the material's texture, none without
  float depth = 0;
  float materialDepth = 0;
  float textureDepth = 0;
};
using RenderList = std::vector<RenderEntry>;

// The scene time RenderScene draws for a frame time: negative times are 0; end behaviour 1
// stops at animationLength, 2 runs on, 0 loops (a length of 0 or less gives 0).
int32_t SceneTime(const Scene& scene, int32_t time);

// Draws scene at time into render-target slot targetSlot with camera cameraIndex (camera 0
// when out of range), mirrored in mirror unless its a, b and c are all within 0.001 of 0.
void RenderScene(int32_t time, Scene& scene, uint32_t targetSlot, int32_t cameraIndex, const Plane& mirror);

// View and projection of a camera or mapped light looking from eye at its target (along +z
// without one).
void SetCamera(TargetMaster& master, Vec3 eye, float roll, float fieldOfView, float aspect, float farPlane,
               bool orthographic, float width, float height);

// Records the scene's blocks and every material, rebuilds the cube-map object list.
void RebuildSceneStates(Scene& scene);

// The visible objects of source (bit set in their renderFlags, cleared for the others),
// sorted by texture group depth, material group depth and depth, nearest first.
RenderList BuildRenderList(const std::vector<RenderableObject*>& source, const Mat4& view, const Mat4& projection,
                           uint32_t bit);

enum class DrawMode {
  Normal,             // materials applied, every entry
  NormalSkipCubeMap,  // the same without objects that read the cube map
  ShapeOnly,          // materials in shape-only mode
  Masked,             // no materials; entries whose renderFlags hold every bit of mask
};
void DrawList(const RenderList& list, bool backwards, DrawMode mode, const SceneView& view, uint32_t mask = 0);

// Vertex-shader registers 20 to 40 for a view: view × projection, view, eye, the first four
// lights (colours 0 until a material is applied).
void HandViewToShaders(const SceneView& view, const Scene& scene);

SceneStates& TheSceneStates();

// Statements that particle systems which died while drawing asked for; RenderScene runs them
// once its drawing is done.
std::vector<std::string>& PendingSceneScripts();

// The passes of lights that project textures and shadows. Unset, a scene's mapped lights only
// get their view; their maps and projections are skipped.
struct MappedLightPasses {
  // Per-frame slots of the lights (after their views are set); answers whether a light asked
  // for one (the stencil test is then off until the main view).
  std::function<bool(Scene& scene)> acquireSlots;
  // The shadow or light maps of the lights with a slot.
  std::function<void(Scene& scene, const SceneView& camera)> renderMaps;
  // The additive projection passes after the main view, over its render lists.
  std::function<void(Scene& scene, const SceneView& view, const Mat4& inverseView, const RenderList& opaque,
                     const RenderList& translucent)>
      project;
};
MappedLightPasses& TheMappedLightPasses();

// Counters for benchmarks, reset by the caller.
struct SceneRenderStats {
  uint64_t materialApplies = 0;
  uint64_t stateBlockApplies = 0;
  uint64_t objectsDrawn = 0;
};
SceneRenderStats& TheSceneRenderStats();

}  // namespace kes
