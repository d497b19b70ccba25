#pragma once
// Material types (the texture-stage techniques of the materials), and recording, applying and
// animating a material. The types are stateless singletons in a table indexed by material_type.
#include <cstdint>
#include <functional>
#include <string>

#include "gfx/Types.h"
#include "scene/Material.h"

namespace kes {

struct TextureEntry;

// What the device offers the techniques, from the display's capabilities.
struct MaterialCapabilities {
  bool twoTextures = false;  // more than one simultaneous texture
  bool bumpEnv = false;      // more than two, and the bump-environment operation
  bool dot3 = false;         // more than one, multiply-add and dot-product-3
};
MaterialCapabilities CurrentMaterialCapabilities();

class MaterialType {
 public:
  virtual ~MaterialType() = default;
  // The stage states of the technique (called while a state block records).
  virtual void RecordStages() const;
  // Textures of stages 0 to 2.
  virtual void BindTextures(const TextureEntry* t1, const TextureEntry* t2, const TextureEntry* t3) const;
  // Which of texture1..3 (0..2) carries the surface colour and alpha.
  virtual int BaseTextureSlot() const { return 0; }
  virtual bool IsSupported() const { return true; }
};

// The table entry of type, or none for an empty entry or a value outside 0..255.
const MaterialType* FindMaterialType(int32_t type);

enum class MaterialMode { Normal, ShapeOnly };

// Builds the material's state block and resolves its textures and shaders.
void RecordMaterial(Material& material, uint32_t sceneAmbient);
void ApplyMaterial(MaterialMode mode, Material& material);
// The vertex shaders for 1 to 4 bones of vertexShader ("skin.vso"): for n bones the first of
// "skin.n.vso" … "skin.4.vso" that find answers (non-zero), else 0.
void ResolveBoneShaders(const std::string& vertexShader, const std::function<uint32_t(const std::string&)>& find,
                        uint32_t out[4]);
// Evaluates the animated values at time (ms).
void UpdateMaterial(Material& material, int32_t time);

// The diffuse colours of the first four scene lights, which ApplyMaterial multiplies by the
// material's diffuse into vertex-shader registers 31, 34, 37 and 40. Set by the renderer.
struct ShaderLightColours {
  int count = 0;
  gfx::ColorValue diffuse[4];
};
ShaderLightColours& TheShaderLightColours();

// Texture transform of the sphere map: (x, y) → (0.5 + 0.5x, 0.5 − 0.5y).
Mat4 SphereMapTransform();
// An ARGB colour as the device's float colour.
gfx::ColorValue ToColorValue(uint32_t argb);

}  // namespace kes
