/*
 * Draws one frame of a scene from its animation time down to the device calls. RenderScene moves
 * the scene, places the camera, lets the mapped lights and the cube map draw into their own
 * targets, then draws the main view. Both the cube faces and the main view go through DrawView,
 * where BuildRenderList culls and sorts the objects and DrawList applies materials and calls
 * Render. A SceneView carries one pass's matrices through these steps, while device state and the
 * objects' renderFlags are shared between passes, so the order of the steps matters.
 */
#include "scene/SceneRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gfx/Display.h"
#include "platform/Result.h"
#include "render/Target.h"
#include "render/TextureManager.h"
#include "scene/GeometryList.h"
#include "scene/MaterialTypes.h"

namespace kes {
namespace {

using RS = gfx::RenderState;

// A bit of renderFlags that RebuildSceneStates sets from the object's material and DrawList tests.
// It shares the field with the visibility bits, 1 for the cube faces and 16 for the main view, so
// a new pass needs a bit of its own.
constexpr uint32_t kUsesCubeMap = 8;
constexpr uint32_t kMainView = 16;

gfx::Device* Dev() { return gfx::TheDevice(); }

void ApplyBlock(StateSetBase& set, size_t i) {
  set.Apply(i);
  ++TheSceneRenderStats().stateBlockApplies;
}
// An invalid handle, such as one left by a recording that failed, is passed over without being
// counted.
void ApplyBlock(const StateBlockHandle& block) {
  if (!block.valid) return;
  Dev()->ApplyStateBlock(block.handle);
  ++TheSceneRenderStats().stateBlockApplies;
}

struct Vertex {
  Vec3 position;
  Vec3 normal;
  float u, v;
};
// Three floats of position, three of normal and two of texture coordinates: 12 + 12 + 8 = 32
// bytes. The device reads raw memory by kRigidVertexFormat, so padding or a new field would shift
// what it reads.
static_assert(sizeof(Vertex) == 32);

gfx::Light ToDeviceLight(const LightRecord& l) {
  gfx::Light d;
  // The cast needs the record's type numbers to agree with those of gfx::LightType.
  d.type = static_cast<gfx::LightType>(l.type);
  d.diffuse = {l.diffuse.r, l.diffuse.g, l.diffuse.b, l.diffuse.a};
  d.specular = {l.specular.r, l.specular.g, l.specular.b, l.specular.a};
  d.ambient = {l.ambient.r, l.ambient.g, l.ambient.b, l.ambient.a};
  d.position = l.position;
  d.direction = l.direction;
  d.range = l.range;
  d.falloff = l.falloff;
  d.attenuation0 = l.attenuation0;
  d.attenuation1 = l.attenuation1;
  d.attenuation2 = l.attenuation2;
  d.theta = l.theta;
  d.phi = l.phi;
  return d;
}

// The bounding-sphere test: p the view-space centre, r the radius.
bool SphereVisible(Vec3 p, float r, const Mat4& projection) {
  // A sphere whose farthest point lies before view depth 1 is out. Depth beyond the far plane is
  // not tested here.
  if (p.z + r < 1.0f) return false;
  // Dividing the depth by the projection's scale gives half the view's width there. With a scale
  // of 1 and a depth of 10 the half width is 10, so a sphere at x = 12 with radius 3 stays (12 - 3
  // = 9) and one at x = 14 goes.
  if (std::fabs(p.x) - r > p.z / projection.m[0][0]) return false;
  if (std::fabs(p.y) - r > p.z / projection.m[1][1]) return false;
  return true;
}

// The vector (r, r, r) is transformed and measured, so scaling in the matrix enlarges the result.
// Without scaling it is the square root of 3 times the radius: 2 becomes about 3.46, a looser
// sphere than the geometry's own.
float RadiusThrough(float radius, const Mat4& m) { return Length(TransformNormal({radius, radius, radius}, m)); }

// Registers 0..19 of a shaded object: the matrices (transposed, 4 registers each, at most
// four) and the first of them × view × projection.
void SetObjectConstants(const Mat4* matrices, size_t count, const SceneView& view) {
  // Registers of matrices that are not given are uploaded as 0. Registers 16 to 19 end just before
  // those HandViewToShaders fills from 20, so neither upload overwrites the other.
  float c[20][4] = {};
  for (size_t i = 0; i < count && i < 4; ++i) std::memcpy(c[4 * i], Transpose(matrices[i]).m, sizeof(Mat4));
  // Reads the first matrix whatever count says, so the array must hold at least one.
  const Mat4 wvp = Transpose(matrices[0] * view.viewProjection);
  std::memcpy(c[16], wvp.m, sizeof(Mat4));
  Dev()->SetVertexShaderConstant(0, c, 20);
}

void DrawGeometry(const Geometry& g, uint32_t stride) {
  gfx::Device* dev = Dev();
  dev->SetStreamSource(0, g.vertexBuffer, stride);
  dev->SetIndices(g.indexBuffer, g.baseVertex);
  // The index count is divided by 3 because the device counts triangles: 36 indices draw 12.
  dev->DrawIndexedPrimitive(gfx::PrimitiveType::TriangleList, 0, g.vertexCount, g.startIndex, g.indexCount / 3);
  ++TheSceneRenderStats().objectsDrawn;
}

// The light bump materials face: the first scene light, or a white light at the camera.
struct BumpLight {
  Vec3 position;
  gfx::ColorValue diffuse{1, 1, 1, 0};
};
BumpLight FirstLight(const SceneView& view) {
  BumpLight b;
  b.position = view.eye;
  if (view.scene && !view.scene->lights.empty()) {
    const LightRecord& l = view.scene->lights[0]->light;
    b.position = l.position;
    b.diffuse = {l.diffuse.r, l.diffuse.g, l.diffuse.b, l.diffuse.a};
  }
  return b;
}

// Packs per-object light data into the texture factor for material types 4 and 132; other types
// keep the factor they have. DrawList calls it for each object it draws with a normal material,
// even when the material is unchanged, because the value for type 4 depends on the object's
// position.
void SetBumpFactor(const RenderableObject& object, const Material& m, const SceneView& view) {
  const int32_t type = m.params.material_type;
  if (type != 4 && type != 132) return;
  const BumpLight light = FirstLight(view);
  uint32_t factor = 0;
  if (type == 4) {
    const Vec3 v = TransformCoord(object.WorldPosition() - light.position, view.view);
    const Vec3 n = Normalize(Vec3{-v.x, v.y, 0});
    factor = (static_cast<uint32_t>(ColorByte(n.x)) << 16) | (static_cast<uint32_t>(ColorByte(n.y)) << 8);
  } else {
    // Takes the red byte of the ambient colour: 0x00804020 gives 0x80, or 128 / 255 = 0.502.
    // Without a scene it is 0. This goes into the factor's alpha and the light's diffuse colour
    // into the other three bytes.
    const float ambientRed = static_cast<float>((view.scene ? view.scene->params.ambient_color >> 16 : 0) & 255) / 255.0f;
    factor = (static_cast<uint32_t>(ColorByte(ambientRed)) << 24) |
             (static_cast<uint32_t>(ColorByte(light.diffuse.r)) << 16) |
             (static_cast<uint32_t>(ColorByte(light.diffuse.g)) << 8) | ColorByte(light.diffuse.b);
  }
  Dev()->SetRenderState(RS::TextureFactor, factor);
}

// Turns the camera's axes back into world space for billboards, beams and particles. MakeSceneView
// leaves the basis at its defaults, so this must run before such objects are drawn. A view without
// an inverse falls back to a default matrix.
void CameraBasis(SceneView& v) {
  const Mat4 inverse = Inverse(v.view).value_or(Mat4{});
  v.right = TransformNormal({1, 0, 0}, inverse);
  v.down = TransformNormal({0, -1, 0}, inverse);
  v.back = TransformNormal({0, 0, -1}, inverse);
}

float SlotAspect(const Target* target, uint32_t slot) {
  const TargetSlot* s = target ? target->Slot(slot) : nullptr;
  // A missing slot or a height of 0 counts as square, which avoids dividing by 0. A viewport of
  // 800 by 600 gives 1.333.
  if (!s || s->viewport.height == 0) return 1.0f;
  return static_cast<float>(s->viewport.width) / static_cast<float>(s->viewport.height);
}

void PlaceCamera(Camera& camera, float aspect) {
  SetCamera(camera, camera.WorldPosition(), camera.roll, camera.fieldOfView, aspect, camera.farPlane,
            camera.orthographic, camera.orthoWidth, camera.orthoHeight);
}

// Draws the opaque, then the translucent objects of a view; the lists stay in the given ones.
void DrawView(Scene& scene, const SceneView& view, uint32_t bit, DrawMode mode, bool closeTranslucent,
              RenderList& opaque, RenderList& translucent) {
  opaque = BuildRenderList(scene.opaque, view.view, view.projection, bit);
  DrawList(opaque, false, mode, view);
  // Cleared before the early return, because the mapped-light projection reads this list
  // afterwards and must find it empty when the scene has no translucent objects.
  translucent.clear();
  if (scene.translucent.empty()) return;
  ApplyBlock(TheSceneStates(), 0);
  translucent = BuildRenderList(scene.translucent, view.view, view.projection, bit);
  DrawList(translucent, true, mode, view);
  // Cube faces close the translucent states here, since another face or the main view follows. The
  // main view passes false and goes on to blocks 1 and 2 in RenderScene.
  if (closeTranslucent) ApplyBlock(TheSceneStates(), 3);
}

// The environment cube map around the objects that read it.
void RenderCubeMap(Scene& scene, const Camera& camera, const SceneView& cameraView) {
  Target* target = Target::Current();
  if (!target || !target->HasEnvMap()) return;
  gfx::Device* dev = Dev();
  gfx::DisplayInfo& d = gfx::Display();
  Vec3 centre;
  for (const RenderableObject* r : scene.cubeMapObjects) centre += r->WorldPosition();
  // The list must not be empty, as its size is the divisor; RenderScene checks this. All readers
  // share one map, taken from the mean of their positions: objects at x = 0 and x = 10 get a map
  // seen from x = 5.
  centre = centre * (1.0f / static_cast<float>(scene.cubeMapObjects.size()));
  // Moves the world so that the centre lands where the camera stands, then applies the camera's
  // view. With the centre at (5, 0, 0) and the camera at (0, 0, -10), the shift is (-5, 0, -10)
  // and the centre ends at the view's origin.
  const Mat4 base = Translation(camera.WorldPosition() - centre) * cameraView.view;
  // The copy keeps the main camera's eye and basis, so camera-facing geometry in the faces is
  // still turned towards the main camera.
  SceneView face = cameraView;
  // A quarter turn wide and square, so that six faces cover all directions and meet at their
  // edges.
  face.projection = PerspectiveFovLH(1.5707964f, 1.0f, 0.5f, camera.farPlane);
  static const float rotations[6][2] = {{-1.5707964f, 0},          {1.5707964f, 0}, {0, 1.5707964f},
                                        {0, -1.5707964f},          {0, 0},          {3.1415927f, 0}};
  EnvMapTarget& env = target->EnvMap();
  for (int h = 0; h < 6; ++h) {
    if (!env.faces[h]) continue;
    env.rendered = true;
    // The scene is ended before the render target changes and begun again on the new face. inScene
    // follows both steps so that other code sharing the display knows whether a scene is open.
    if (d.inScene) {
      dev->EndScene();
      d.inScene = false;
    }
    const Result r = dev->SetRenderTarget(env.faces[h].get(), env.depth.get());
    // Done before the result is checked, because the target was bound behind the Target class's
    // back and its record of the current slot no longer holds.
    target->ForgetCurrentTarget();
    if (Failed(r)) {
      LogFailure("SetRenderTarget( cube )", ResultName(r));
      continue;
    }
    if (Succeeded(dev->BeginScene())) d.inScene = true;
    dev->Clear(0, nullptr, gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER, scene.params.bg_color, 1.0f, 0);
    // The turn comes after the camera's view, so the faces follow the camera's axes and not the
    // world's.
    face.view = base * RotationYawPitchRoll(rotations[h][0], rotations[h][1], 0);
    face.viewProjection = face.view * face.projection;
    dev->SetTransform(gfx::TransformState::View, face.view);
    dev->SetTransform(gfx::TransformState::Projection, face.projection);
    // Shader materials read the view from constant registers and not from the device transforms,
    // so both have to be set for each face.
    HandViewToShaders(face, scene);
    RenderList opaque, translucent;
    // Objects that read the cube map are left out, which keeps the map from being sampled while it
    // is being drawn. Bit 1 ends up holding the visibility of the last face drawn.
    DrawView(scene, face, 1, DrawMode::NormalSkipCubeMap, true, opaque, translucent);
  }
}

}  // namespace

// ---- Culling and drawing of the object kinds ----

bool RenderableObject::CullAndDepth(const Mat4& view, const Mat4&, float* depth) const {
  *depth = TransformCoord(WorldPosition(), view).z;
  // Kinds without a bounding test of their own are not culled; they sort by the view depth of
  // their origin.
  return true;
}

// The depth given back is that of the sphere's nearest point, so a large object sorts ahead of a
// small one at the same distance. On false the depth is left unwritten.
bool GeomObject::CullAndDepth(const Mat4& view, const Mat4& projection, float* depth) const {
  if (!geometry) return false;
  const Vec3 p = TransformCoord(WorldPosition(), view);
  const float r = RadiusThrough(geometry->radius, world);
  if (!SphereVisible(p, r, projection)) return false;
  *depth = p.z - r;
  return true;
}

// Puts a sphere with the whole mesh's radius at each bone that is present and is visible as soon
// as one of them is. The depth is the nearest of their front points. An object without bones is
// not visible.
bool SkinnedObject::CullAndDepth(const Mat4& view, const Mat4& projection, float* depth) const {
  if (!geometry) return false;
  bool visible = false;
  float nearest = 0;
  for (size_t i = 0; i < bones.size(); ++i) {
    if (!bones[i].bone) continue;
    const Mat4 m = bones[i].offset * bones[i].bone->world;
    // The translation row of the bone's matrix is where the mesh's origin ends up when that bone
    // carries it.
    const Vec3 p = TransformCoord({m.m[3][0], m.m[3][1], m.m[3][2]}, view);
    const float r = RadiusThrough(geometry->radius, m);
    visible = visible || SphereVisible(p, r, projection);
    nearest = i == 0 ? p.z - r : std::min(nearest, p.z - r);
  }
  *depth = nearest;
  return visible;
}

void GeomObject::Render(const SceneView& view) {
  if (!geometry || geometry->vertexFormat != kRigidVertexFormat || !material) return;
  gfx::Device* dev = Dev();
  // Without a vertex shader the device transforms the vertices by its World matrix; with one, the
  // matrices go into constant registers. The vertex-processing block has to match the path: 0 for
  // rigid fixed-function geometry, 5 for shaders.
  if (!material->vertexShader) {
    dev->SetTransform(gfx::TransformState::World, world);
    ApplyBlock(TheVertexProcessingStates(), 0);
    dev->SetVertexShader(kRigidVertexFormat);
  } else {
    SetObjectConstants(&world, 1, view);
    ApplyBlock(TheVertexProcessingStates(), 5);
    dev->SetVertexShader(material->vertexShader);
  }
  DrawGeometry(*geometry, 32);
}

void SkinnedObject::Render(const SceneView& view) {
  if (!geometry || geometry->vertexFormat != kSkinnedVertexFormat || !material) return;
  gfx::Device* dev = Dev();
  // At most four bones take part in drawing, the number of world matrices and constant-register
  // groups filled below. CullAndDepth looks at all of them.
  const size_t count = std::min<size_t>(bones.size(), 4);
  Mat4 matrices[4];
  for (size_t i = 0; i < count; ++i)
    if (bones[i].bone) matrices[i] = bones[i].offset * bones[i].bone->world;
  // boneShaders is indexed by bone count less one, so three bones use entry 2. With no bones the
  // shader is 0 and the fixed-function path is taken.
  const uint32_t shader = count ? material->boneShaders[count - 1] : 0;
  if (!shader) {
    for (uint32_t i = 0; i < 4; ++i) dev->SetTransform(gfx::WorldMatrix(i), matrices[i]);
    // The bone count doubles as the index of the block: 3 bones apply block 3, and none applies
    // block 0, the rigid one.
    ApplyBlock(TheVertexProcessingStates(), count);
    dev->SetVertexShader(kSkinnedVertexFormat);
  } else {
    SetObjectConstants(matrices, count, view);
    ApplyBlock(TheVertexProcessingStates(), 5);
    dev->SetVertexShader(shader);
  }
  DrawGeometry(*geometry, 44);
}

// Builds the quad in world space from the view's basis, hence the default World matrix. With the
// default basis, a centre at 0, half width 2 and half height 1, the first corner is (-2, 1, 0),
// the top left. The corners run in strip order: top left, top right, bottom left, bottom right.
void Billboard::Render(const SceneView& view) {
  gfx::Device* dev = Dev();
  dev->SetTransform(gfx::TransformState::World, Mat4{});
  const Vec3 c = WorldPosition(), r = view.right * halfWidth, d = view.down * halfHeight;
  const Vertex quad[4] = {{c - r - d, view.back, 0, 0},
                          {c + r - d, view.back, 1, 0},
                          {c - r + d, view.back, 0, 1},
                          {c + r + d, view.back, 1, 1}};
  ApplyBlock(TheVertexProcessingStates(), 0);
  dev->SetVertexShader(kRigidVertexFormat);
  dev->DrawPrimitiveUP(gfx::PrimitiveType::TriangleStrip, 2, quad, sizeof(Vertex));
  ++TheSceneRenderStats().objectsDrawn;
}

// Draws a light of type 3 as one triangle from the light to its target. The triangle contains the
// beam's axis and is turned about it towards the camera.
void MappedLight::Render(const SceneView& camera) {
  if (params.light_type != 3 || !target) return;
  gfx::Device* dev = Dev();
  dev->SetTransform(gfx::TransformState::World, Mat4{});
  ApplyBlock(TheVertexProcessingStates(), 0);
  const Vec3 apex = WorldPosition(), end = target->WorldPosition(), d = end - apex;
  const Vec3 back = camera.back;
  // The cross product is at right angles to both beam and camera direction. Its length is half the
  // beam's width at the target: a length of 10 and a tangent of 0.5 give 5 to either side.
  const Vec3 side = Normalize(Cross(d, back)) * (Length(d) * halfAngleTangent);
  const Vertex beam[3] = {{apex, back, 0, 0}, {end + side, back, 1, 0}, {end - side, back, 0, 1}};
  TextureManager* textures = TextureManager::Current();
  TextureManager::BindTexture(0, textures ? textures->FindTexture(params.texture) : nullptr);
  dev->SetVertexShader(kRigidVertexFormat);
  dev->DrawPrimitiveUP(gfx::PrimitiveType::TriangleList, 1, beam, sizeof(Vertex));
  ++TheSceneRenderStats().objectsDrawn;
}

namespace {

// A particle corner with the particle's alpha in the diffuse colour.
struct ColouredVertex {
  Vec3 position;
  Vec3 normal;
  // Must stay between normal and texture coordinates, the order a flexible vertex format
  // prescribes.
  uint32_t diffuse;
  float u, v;
};
static_assert(sizeof(ColouredVertex) == 36);
constexpr uint32_t kColouredVertexFormat = kRigidVertexFormat | gfx::FVF_DIFFUSE;
// Quads per indexed draw: their corners stay within 16-bit indices.
constexpr size_t kQuadsPerDraw = 16383;

// Built on the first call and shared by later draws. Each quad becomes two triangles with the same
// winding, so quad 1 gives 4, 5, 6 and 6, 5, 7. The last quad, 16382, ends at index 65531.
const uint16_t* QuadIndices() {
  static const std::vector<uint16_t> indices = [] {
    std::vector<uint16_t> v(kQuadsPerDraw * 6);
    for (size_t q = 0; q < kQuadsPerDraw; ++q) {
      const auto b = static_cast<uint16_t>(q * 4);
      const uint16_t quad[6] = {b, static_cast<uint16_t>(b + 1), static_cast<uint16_t>(b + 2),
                                static_cast<uint16_t>(b + 2), static_cast<uint16_t>(b + 1),
                                static_cast<uint16_t>(b + 3)};
      std::copy(quad, quad + 6, v.begin() + static_cast<std::ptrdiff_t>(q * 6));
    }
    return v;
  }();
  return indices.data();
}

// Draws count quads of 4 vertices each as indexed triangle lists.
template <class V>
void DrawQuads(const V* vertices, size_t count, uint32_t format) {
  gfx::Device* dev = Dev();
  dev->SetVertexShader(format);
  // Each batch starts at its own first vertex, so the same indices from 0 serve again. 20000 quads
  // become draws of 16383 and 3617; a count of 0 draws nothing.
  for (size_t first = 0; first < count; first += kQuadsPerDraw) {
    const auto n = static_cast<uint32_t>(std::min(kQuadsPerDraw, count - first));
    dev->DrawIndexedPrimitiveUP(gfx::PrimitiveType::TriangleList, 0, n * 4, n * 2, QuadIndices(),
                                gfx::FMT_INDEX16, vertices + first * 4, sizeof(V));
    ++TheSceneRenderStats().objectsDrawn;
  }
}

constexpr float kCornerUV[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};

}  // namespace

std::vector<std::string>& PendingSceneScripts() {
  static std::vector<std::string> statements;
  return statements;
}

void Particles::Render(const SceneView& view) {
  // Runs before the checks below, so a system that has no quads to draw still advances and can ask
  // for its deletion. The deletion waits because the render lists still point at the object.
  if (Step(MotherOfAll::Global())) PendingSceneScripts().push_back(DeleteStatement());
  // Shared by all particle systems to reuse its memory; the contents hold until the next Render.
  static std::vector<Quad> quads;
  BuildQuads(view.right, view.down, view.back, quads);
  gfx::Device* dev = Dev();
  if (quads.empty() || !material || !dev) return;
  dev->SetTransform(gfx::TransformState::World, Mat4{});
  ApplyBlock(TheVertexProcessingStates(), 0);
  const int32_t type = material->effectiveType;
  if (type == 10 || type == 11) {
    // The particle materials read the alpha of the texture factor: taken from each vertex's
    // diffuse colour instead, the whole system is one draw.
    static std::vector<ColouredVertex> vertices;
    vertices.resize(quads.size() * 4);
    ColouredVertex* v = vertices.data();
    for (const Quad& q : quads) {
      // The particle's alpha goes into the top byte over white: 128 gives 0x80FFFFFF.
      const uint32_t diffuse = (static_cast<uint32_t>(q.alpha) << 24) | 0xFFFFFFu;
      for (int i = 0; i < 4; ++i) *v++ = {q.corners[i], view.back, diffuse, kCornerUV[i][0], kCornerUV[i][1]};
    }
    const bool alpha = type == 10;
    const gfx::TextureStageState arg =
        alpha ? gfx::TextureStageState::AlphaArg2 : gfx::TextureStageState::ColorArg2;
    const uint32_t factorArg = alpha ? gfx::TA_TFACTOR : gfx::TA_TFACTOR | gfx::TA_ALPHAREPLICATE;
    // Swaps just the source and keeps the modifiers, so type 11 still replicates alpha into the
    // colour.
    dev->SetTextureStageState(0, arg, (factorArg & ~gfx::TA_SELECTMASK) | gfx::TA_DIFFUSE);
    DrawQuads(vertices.data(), quads.size(), kColouredVertexFormat);
    // Puts the material's argument back. DrawList does not reapply a material that the next object
    // shares, so a changed argument would carry over to that object.
    dev->SetTextureStageState(0, arg, factorArg);
    return;
  }
  // Other materials may read the texture factor: one draw per run of quads of equal alpha.
  static std::vector<Vertex> vertices;
  vertices.resize(quads.size() * 4);
  Vertex* v = vertices.data();
  for (const Quad& q : quads)
    for (int i = 0; i < 4; ++i) *v++ = {q.corners[i], view.back, kCornerUV[i][0], kCornerUV[i][1]};
  // Runs join neighbours only, which keeps the quads in their order: alphas 255, 255, 128, 255
  // take three draws.
  for (size_t first = 0; first < quads.size();) {
    size_t end = first + 1;
    while (end < quads.size() && quads[end].alpha == quads[first].alpha) ++end;
    dev->SetRenderState(RS::TextureFactor, static_cast<uint32_t>(quads[first].alpha) << 24);
    DrawQuads(vertices.data() + first * 4, end - first, kRigidVertexFormat);
    first = end;
  }
}

// ---- The renderer ----

SceneStates& TheSceneStates() {
  static SceneStates states;
  return states;
}

MappedLightPasses& TheMappedLightPasses() {
  static MappedLightPasses passes;
  return passes;
}

SceneRenderStats& TheSceneRenderStats() {
  static SceneRenderStats stats;
  return stats;
}

// Keeps a pointer to the scene, which must outlive the view. Whoever changes view or projection
// later has to recompute viewProjection as well.
SceneView MakeSceneView(const Scene& scene, const Mat4& view, const Mat4& projection, Vec3 eye) {
  SceneView v;
  v.scene = &scene;
  v.view = view;
  v.projection = projection;
  v.viewProjection = view * projection;
  v.eye = eye;
  return v;
}

// With a length of 100, time 250 gives 100 for behaviour 1, 250 for behaviour 2 and 50 when
// looping.
int32_t SceneTime(const Scene& scene, int32_t time) {
  int32_t t = std::max(time, 0);
  if (scene.endBehaviour == 1) return std::max(0, std::min(t, scene.animationLength));
  if (scene.endBehaviour == 2) return t;
  return scene.animationLength > 0 ? t % scene.animationLength : 0;
}

void SetCamera(TargetMaster& master, Vec3 eye, float roll, float fieldOfView, float aspect, float farPlane,
               bool orthographic, float width, float height) {
  const Vec3 at = master.target ? master.target->WorldPosition() : eye + Vec3{0, 0, 1};
  const Vec3 dir = at - eye;
  Vec3 up{0, 1, 0};
  // Looking almost straight up or down, the y axis would be parallel to the view direction and the
  // look-at matrix would have no defined sideways axis, so z serves as up. From (0, 10, 0) to the
  // origin, dir is (0, -10, 0) and takes this branch. The limit is in world units, as dir is not
  // normalised.
  if (std::fabs(dir.x) < 0.002f && std::fabs(dir.z) < 0.002f) up = {0, 0, 1};
  if (roll != 0) up = TransformNormal(up, RotationAxis(dir, roll));
  master.view = LookAtLH(eye, at, up);
  master.projection = orthographic ? OrthoLH(width, height, Camera::kNearPlane, farPlane)
                                   : PerspectiveFovLH(fieldOfView, aspect, Camera::kNearPlane, farPlane);
}

// Light i has its position in register 29 + 3i, its direction in 30 + 3i and its colour in 31 +
// 3i, so light 1 uses 32 to 34. The upload zeroes the colours, so it has to come before the view's
// materials are applied.
void HandViewToShaders(const SceneView& view, const Scene& scene) {
  float c[21][4] = {};
  std::memcpy(c[0], Transpose(view.viewProjection).m, sizeof(Mat4));
  std::memcpy(c[4], Transpose(view.view).m, sizeof(Mat4));
  c[8][0] = view.eye.x, c[8][1] = view.eye.y, c[8][2] = view.eye.z, c[8][3] = 1;
  for (size_t i = 0; i < scene.lights.size() && i < 4; ++i) {
    const LightRecord& l = scene.lights[i]->light;
    float* p = c[9 + 3 * i];
    p[0] = l.position.x, p[1] = l.position.y, p[2] = l.position.z, p[3] = 1;
    float* d = c[10 + 3 * i];
    d[0] = l.direction.x, d[1] = l.direction.y, d[2] = l.direction.z, d[3] = 0;
  }
  Dev()->SetVertexShaderConstant(20, c, 21);
}

void RebuildSceneStates(Scene& scene) {
  gfx::Device* dev = Dev();
  // Leaves statesDirty set, so the rebuild is still due once there is a device.
  if (!dev) return;
  const gfx::DisplayInfo& d = gfx::Display();
  const SCENEPARAMS& p = scene.params;
  for (StateBlockHandle& b : scene.stateBlocks) ReleaseStateBlock(b);
  // Records the states that the callback sets into a block instead of applying them. On failure
  // the handle is not replaced.
  auto record = [dev](StateBlockHandle& block, auto&& states) {
    dev->BeginStateBlock();
    states();
    uint32_t handle = 0;
    const Result r = dev->EndStateBlock(&handle);
    if (Failed(r))
      LogFailure("EndStateBlock", ResultName(r));
    else
      block = {handle, true};
  };
  record(scene.stateBlocks[0], [&] {
    if (p.fog_percentage > 99) {
      dev->SetRenderState(RS::FogEnable, 0);
    } else {
      const float farPlane = scene.cameras.empty() ? 1000.0f : scene.cameras[0]->farPlane;
      float end = 0.95f * farPlane;
      // The percentage places the start between depth 1 and the end. A far plane of 1000 and 50
      // percent give an end of 950 and a start of 949 * 0.5 + 1 = 475.5. The range follows camera
      // 0, whichever camera is drawn.
      float start = (end - 1.0f) * static_cast<float>(p.fog_percentage) / 100.0f + 1.0f;
      const bool table = d.caps.rasterCaps & gfx::RASTERCAPS_FOGTABLE;
      // Table fog without w-fog measures device depth from 0 to 1 instead of view distance, so 50
      // percent becomes a start of 0.5 and an end of 1.
      if (table && !(d.caps.rasterCaps & gfx::RASTERCAPS_WFOG)) {
        start = static_cast<float>(p.fog_percentage) / 100.0f;
        end = 1.0f;
      }
      dev->SetRenderState(RS::FogEnable, 1);
      dev->SetRenderState(RS::FogColor, p.fog_color);
      dev->SetRenderState(RS::FogTableMode, table ? gfx::FOG_LINEAR : gfx::FOG_NONE);
      dev->SetRenderState(RS::FogVertexMode, table ? gfx::FOG_NONE : gfx::FOG_LINEAR);
      // Render states are 32-bit integers, so the floats are passed as their bit patterns.
      dev->SetRenderState(RS::FogStart, gfx::FloatBits(start));
      dev->SetRenderState(RS::FogEnd, gfx::FloatBits(end));
    }
    dev->SetRenderState(RS::Ambient, p.ambient_color);
    dev->SetRenderState(RS::NormalizeNormals, 1);
  });
  record(scene.stateBlocks[1], [&] {
    dev->SetRenderState(RS::SpecularEnable, 0);
    // The number of lights is fixed when the block is recorded, so a light added later is not
    // switched off by it until the next rebuild.
    for (size_t k = 0; k < scene.lights.size(); ++k) dev->LightEnable(static_cast<uint32_t>(k), false);
  });
  for (auto& m : scene.materials) {
    RecordMaterial(*m, p.ambient_color);
    // The shader constants depend on the shaders just resolved.
    if (scene.lastTime >= 0) UpdateMaterial(*m, scene.lastTime);
  }
  // The list and the flag are renewed together for both object lists, so an object whose material
  // no longer reads the cube map loses its flag.
  scene.cubeMapObjects.clear();
  for (auto* list : {&scene.opaque, &scene.translucent}) {
    for (RenderableObject* r : *list) {
      if (r->material && r->material->usesCubeMap) {
        r->renderFlags |= kUsesCubeMap;
        scene.cubeMapObjects.push_back(r);
      } else {
        r->renderFlags &= ~kUsesCubeMap;
      }
    }
  }
  scene.statesDirty = false;
}

// Texture groups come first, then materials, then single depths, which keeps state changes few but
// is not a strict depth order. If texture A has depths 2 and 10 and texture B has 4, the means are
// 6 and 4, and the order is B 4, A 2, A 10.
RenderList BuildRenderList(const std::vector<RenderableObject*>& source, const Mat4& view, const Mat4& projection,
                           uint32_t bit) {
  RenderList list;
  list.reserve(source.size());
  for (RenderableObject* r : source) {
    float depth = 0;
    if (r->CullAndDepth(view, projection, &depth)) {
      r->renderFlags |= bit;
      RenderEntry e;
      e.object = r;
      e.material = r->material ? r->material->index : -1;
      e.textureGroup = r->material ? r->material->texture : nullptr;
      e.depth = depth;
      list.push_back(e);
    } else {
      r->renderFlags &= ~bit;
    }
  }
  // Group means: materials by index, textures by entry (few of each).
  struct Group {
    const void* key;
    int material;
    double sum;
    int count;
  };
  std::vector<Group> materials, textures;
  auto add = [](std::vector<Group>& groups, const void* key, int material, float depth) -> void {
    for (Group& g : groups)
      if (g.key == key && g.material == material) {
        g.sum += depth;
        ++g.count;
        return;
      }
    groups.push_back({key, material, depth, 1});
  };
  auto mean = [](const std::vector<Group>& groups, const void* key, int material) -> float {
    for (const Group& g : groups)
      if (g.key == key && g.material == material) return static_cast<float>(g.sum / g.count);
    return 0;
  };
  for (const RenderEntry& e : list) {
    add(materials, nullptr, e.material, e.depth);
    add(textures, e.textureGroup, 0, e.depth);
  }
  for (RenderEntry& e : list) {
    e.materialDepth = mean(materials, nullptr, e.material);
    e.textureDepth = mean(textures, e.textureGroup, 0);
  }
  // Lexicographic keys (group depth, then the group itself) keep the order strict when two
  // groups have the same mean depth.
  std::sort(list.begin(), list.end(), [](const RenderEntry& a, const RenderEntry& b) {
    if (a.textureGroup != b.textureGroup) {
      if (a.textureDepth != b.textureDepth) return a.textureDepth < b.textureDepth;
      return std::less<const void*>()(a.textureGroup, b.textureGroup);
    }
    // Entries of one material compare by their own depth; the group means matter just between
    // different groups.
    if (a.material == b.material) return a.depth < b.depth;
    if (a.materialDepth != b.materialDepth) return a.materialDepth < b.materialDepth;
    return a.material < b.material;
  });
  return list;
}

void DrawList(const RenderList& list, bool backwards, DrawMode mode, const SceneView& view, uint32_t mask) {
  const Material* previous = nullptr;
  const size_t n = list.size();
  for (size_t k = 0; k < n; ++k) {
    // Going backwards reverses groups and entries alike, so translucent objects run from far to
    // near.
    const RenderEntry& e = list[backwards ? n - 1 - k : k];
    RenderableObject& object = *e.object;
    Material* m = object.material;
    if (!m) continue;
    if (mode == DrawMode::NormalSkipCubeMap && (object.renderFlags & kUsesCubeMap)) continue;
    if (mode == DrawMode::Masked) {
      // Every bit of mask must be set, and a mask of 0 lets all entries with a material through.
      // The caller has to set the states, as none are applied here.
      if ((object.renderFlags & mask) == mask) object.Render(view);
      continue;
    }
    // The sort puts equal materials side by side, so comparing with the previous one is enough.
    // Each call starts with none and therefore applies its first material anew.
    if (m != previous) {
      ApplyMaterial(mode == DrawMode::ShapeOnly ? MaterialMode::ShapeOnly : MaterialMode::Normal, *m);
      // A reflection reverses the winding, so the culling is set for surface types 0 and 1 after
      // the material's own states, which would otherwise override it. Other surface types keep
      // what the material set.
      if (view.mirrored && (m->params.surface_type == 0 || m->params.surface_type == 1))
        Dev()->SetRenderState(RS::CullMode, m->params.surface_type == 0 ? gfx::CULL_CW : gfx::CULL_CCW);
      ++TheSceneRenderStats().materialApplies;
      if (mode != DrawMode::ShapeOnly && m->stateBlock.valid) ++TheSceneRenderStats().stateBlockApplies;
      previous = m;
    }
    if (mode != DrawMode::ShapeOnly) SetBumpFactor(object, *m, view);
    object.Render(view);
  }
}

void RenderScene(int32_t time, Scene& scene, uint32_t targetSlot, int32_t cameraIndex, const Plane& mirror) {
  gfx::Device* dev = Dev();
  Target* target = Target::Current();
  if (!dev || !target || scene.cameras.empty()) return;
  gfx::DisplayInfo& d = gfx::Display();

  // 1-2. Animation.
  const int32_t t = SceneTime(scene, time);
  // Drawing the same time again, as for another camera or a mirror, reuses the transforms and runs
  // no second collision step.
  if (t != scene.lastTime) {
    for (auto& m : scene.materials) UpdateMaterial(*m, t);
    MatrixStack stack;
    for (auto& root : scene.roots) UpdateTransforms(*root, t, stack);
    // Runs after the transforms, so it sees the moved objects. The local shared pointer keeps the
    // detector alive through the call even if the scene lets go of it. The step is negative when
    // the animation loops: from 90 to 10 it is -80.
    if (const std::shared_ptr<ObjectDetector> detector = scene.collisionDetector)
      detector->DetectCollisions(static_cast<int32_t>(int64_t(t) - scene.lastTime));
    scene.lastTime = t;
  }

  // 3. Camera.
  const size_t index =
      cameraIndex >= 0 && static_cast<size_t>(cameraIndex) < scene.cameras.size() ? static_cast<size_t>(cameraIndex) : 0;
  Camera& camera = *scene.cameras[index];
  // Follows the animation because eye and target positions come from the updated transforms.
  PlaceCamera(camera, SlotAspect(target, targetSlot));
  SceneView view = MakeSceneView(scene, camera.view, camera.projection, camera.WorldPosition());
  CameraBasis(view);

  // 4. States.
  if (scene.statesDirty) RebuildSceneStates(scene);
  ApplyBlock(scene.stateBlocks[0]);

  // 5-6. Mapped lights: their views, slots and maps.
  bool stencilOff = false;
  const MappedLightPasses& passes = TheMappedLightPasses();
  for (MappedLight* light : scene.mappedLights) {
    // Cleared each frame, so that a slot from the previous frame is not taken for a current one.
    light->shadowSlot = -1;
    if (light->params.light_type != 3)
      SetCamera(*light, light->WorldPosition(), light->roll, light->params.angle, 1.0f, 1000000.0f, false, 0, 0);
  }
  // The callbacks come after the loop because they work with the light views it has just set.
  if (!scene.mappedLights.empty() && passes.acquireSlots) {
    if (passes.acquireSlots(scene) && d.stencilActive) {
      dev->SetRenderState(RS::StencilEnable, 0);
      d.stencilActive = false;
      stencilOff = true;
    }
    if (passes.renderMaps) passes.renderMaps(scene, view);
  }

  // 7. Lights.
  if (scene.lights.empty()) dev->LightEnable(0, false);
  dev->SetRenderState(RS::SpecularEnable, 1);
  ShaderLightColours& shaderLights = TheShaderLightColours();
  // Reset so that colours of a scene drawn earlier do not count for this one. Four lights at most
  // are kept, as many as HandViewToShaders has registers for.
  shaderLights.count = 0;
  for (size_t k = 0; k < scene.lights.size(); ++k) {
    Light& light = *scene.lights[k];
    // Has to precede the cube map and the main view, since the shader constants and the bump
    // factor read this record.
    light.UpdateLightRecord();
    dev->SetLight(static_cast<uint32_t>(k), ToDeviceLight(light.light));
    dev->LightEnable(static_cast<uint32_t>(k), true);
    if (k < 4) {
      const ColorValue& c = light.light.diffuse;
      shaderLights.diffuse[k] = {c.r, c.g, c.b, c.a};
      shaderLights.count = static_cast<int>(k + 1);
    }
  }

  // 8. Environment cube map.
  if (!scene.cubeMapObjects.empty()) {
    if (d.stencilActive) {
      dev->SetRenderState(RS::StencilEnable, 0);
      stencilOff = true;
    }
    RenderCubeMap(scene, camera, view);
  }

  // 9. Main view.
  target->SelectTarget(targetSlot, 1, scene.params.bg_color, true, false);
  if (stencilOff) {
    dev->SetRenderState(RS::StencilEnable, 1);
    d.stencilActive = true;
  }
  if (std::fabs(mirror.a) > 0.001f || std::fabs(mirror.b) > 0.001f || std::fabs(mirror.c) > 0.001f) {
    // Reflects in world space before the view applies: for the plane y = 0 a point at (1, 2, 3) is
    // seen at (1, -2, 3). Eye and camera basis keep their unmirrored values.
    view.view = Reflect(mirror) * view.view;
    view.viewProjection = view.view * view.projection;
    view.mirrored = true;
  }
  // Set here even without a mirror, since the cube faces leave their own transforms on the device.
  dev->SetTransform(gfx::TransformState::Projection, view.projection);
  dev->SetTransform(gfx::TransformState::View, view.view);
  HandViewToShaders(view, scene);
  RenderList opaque, translucent;
  DrawView(scene, view, kMainView, DrawMode::Normal, false, opaque, translucent);

  // 10. Back to the frame's states.
  ApplyBlock(scene.stateBlocks[1]);
  // Blocks 1 and 2 enclose the projection passes, which need the render lists and so come before
  // the deletions below.
  ApplyBlock(TheSceneStates(), 1);
  if (!scene.mappedLights.empty() && passes.project)
    passes.project(scene, view, Inverse(view.view).value_or(Mat4{}), opaque, translucent);
  ApplyBlock(TheSceneStates(), 2);

  // Particle systems that died while drawing delete themselves now that nothing drawn holds them.
  std::vector<std::string> statements;
  // Swapping leaves the shared list empty before anything runs. A statement that queues another
  // then does not disturb this loop; the new one waits for the next RenderScene.
  statements.swap(PendingSceneScripts());
  for (const std::string& statement : statements) RunSceneScript(statement);
}

}  // namespace kes
