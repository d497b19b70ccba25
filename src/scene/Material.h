#pragma once
// A scene material: its parameter record plus what the renderer keeps about it. Texture and
// shader references stay names here; the renderer resolves them when it records the material.
#include <cstdint>

#include "anim/Controller1D.h"
#include "scene/Hooks.h"
#include "scene/Params.h"

namespace kes {

struct TextureEntry;

class Material {
 public:
  Material() = default;
  Material(const Material&) = default;
  Material& operator=(const Material&) = default;

  bool IsOpaque() const { return IsOpaqueTranslucency(params.translucency_type); }

  MATERIALPARAMS params;
  // Recorded render states; released before a device reset or after a re-sort.
  StateBlockHandle stateBlock;
  // material_type, or 0 when the device cannot do that type (set when recorded).
  int32_t effectiveType = 0;
  // Position in the scene's material array.
  int32_t index = 0;
  // Bit 0: drawn by rigid meshes; bit n: drawn by skinned meshes with n bones.
  uint32_t meshKindMask = 0;
  Controller1D opacity{1.0f};
  float opacityValue = 1.0f;
  bool usesCubeMap = false;
  float psConstant[4] = {};
  float vsConstant[4] = {};
  // Resolved when the material is recorded: the three textures (none when unknown) and the
  // shader handles (0 when absent); boneShaders[n - 1] draws skinned meshes with n bones.
  const TextureEntry* texture = nullptr;
  const TextureEntry* texture2 = nullptr;
  const TextureEntry* texture3 = nullptr;
  uint32_t pixelShader = 0;
  uint32_t vertexShader = 0;
  uint32_t boneShaders[4] = {};
};

// Names of the two materials every scene gets after those of its file.
inline constexpr const char* kVolumetricMaterialName = "<Volumetric Lights>";
inline constexpr const char* kDefaultMaterialName = "<Default>";

// The built-in materials as the loader appends them.
Material MakeVolumetricLightsMaterial(int32_t index);
Material MakeDefaultMaterial(int32_t index);

}  // namespace kes
