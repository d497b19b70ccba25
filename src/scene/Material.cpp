/*
 * Both builders start from a default Material, set the caller's index and override a few
 * parameters, using one grey for ambient and diffuse.
 */
#include "scene/Material.h"

namespace kes {
namespace {

// Repeats one byte in three channels under full alpha: a byte of 0x40 gives 0xFF404040.
uint32_t GreyColor(float c) {
  const uint32_t b = ColorByte(c);
  return 0xFF000000u | (b << 16) | (b << 8) | b;
}

}  // namespace

Material MakeVolumetricLightsMaterial(int32_t index) {
  Material m;
  m.index = index;
  m.params.orig_name = kVolumetricMaterialName;
  m.params.texture1 = "volumetric.png";
  m.params.ambient = m.params.diffuse = GreyColor(1.0f);
  m.params.material_type = 1;
  m.params.surface_type = 2;
  m.params.translucency_type = 5;
  m.params.translucency_base = 1;
  return m;
}

Material MakeDefaultMaterial(int32_t index) {
  Material m;
  m.index = index;
  m.params.orig_name = kDefaultMaterialName;
  m.params.texture1 = "default.png";
  m.params.ambient = m.params.diffuse = GreyColor(0.4980392f);
  return m;
}

}  // namespace kes
