#pragma once
// The editable parameter records of a scene: scene colours and fog, materials, mapped lights
// and particle systems. Each reads and writes its self-describing record; a record of another
// "Type" leaves the object unchanged.
#include <cstdint>
#include <string>
#include <string_view>

#include "anim/Controller1D.h"
#include "archive/Records.h"

namespace kes {

class SCENEPARAMS : public SELFPACKING {
 public:
  static constexpr std::string_view kRecordType = "Scene";

  std::string SaveText() const override;
  // Reads everything but "filename" (a scene's name comes from its list entry).
  void LoadText(std::string_view text) override;

  std::string filename;
  int32_t fog_percentage = 100;
  uint32_t bg_color = 0x000000;
  uint32_t fog_color = 0xFFFFFF;
  uint32_t ambient_color = 0x404040;
};

class MATERIALPARAMS : public SELFPACKING {
 public:
  static constexpr std::string_view kRecordType = "Material";

  std::string SaveText() const override;
  // Reads every field; missing texts read as empty, missing numbers as 0, missing
  // controllers as the constant 0.
  void LoadText(std::string_view text) override;

  std::string orig_name;
  std::string texture1;
  std::string texture2;
  std::string texture3;
  int32_t material_type = 0;
  int32_t surface_type = 0;
  int32_t translucency_type = 0;
  int32_t translucency_base = 0;
  std::string pixel_shader;
  int32_t texcoord1 = 0, texcoord2 = 0, texcoord3 = 0;
  Controller1D ps_ctrl1{0.0f}, ps_ctrl2{0.0f};
  std::string vertex_shader;
  Controller1D vs_ctrl1{0.0f}, vs_ctrl2{0.0f};
  uint32_t ambient = 0xFFFFFFFF;
  uint32_t diffuse = 0xFFFFFFFF;
  uint32_t specular = 0xFF000000;
  uint32_t emissive = 0xFF000000;
  float power = 0;
};

class MAPPEDLIGHTPARAMS : public SELFPACKING {
 public:
  static constexpr std::string_view kRecordType = "MappedLight";

  std::string SaveText() const override;
  // The light type comes from "shadow_type" when the record has it, else from "light_type".
  void LoadText(std::string_view text) override;

  std::string texture = "spot.dds";
  float angle = 0.7853982f;
  int32_t light_type = 0;
  int32_t blending_type = 0;
};

class PARTICLESPARAMS : public SELFPACKING {
 public:
  static constexpr std::string_view kRecordType = "ParticleSys";

  // birth_rate is stored as a truncated 4-byte integer; birth_rate_decay and lifetime are
  // not part of the record.
  std::string SaveText() const override;
  void LoadText(std::string_view text) override;

  float initial_size = 10.0f;
  float final_size = 10.0f;
  int32_t max_particles = 100;
  float birth_rate = 50.0f;
  float birth_rate_decay = 0;
  int32_t generator_shape = 0;
  float generator_size = 0;
  int32_t min_lifetime = 1000;
  int32_t max_lifetime = 1000;
  int32_t fading_time = 0;
  float brown = 0;
  float min_f_influence = 1.0f;
  float max_f_influence = 1.0f;
  float rotation = 0;
  int32_t lifetime = 0;
};

// 0 none and 6 modulate draw with the opaque objects; every other type is translucent.
inline bool IsOpaqueTranslucency(int32_t translucencyType) {
  return translucencyType == 0 || translucencyType == 6;
}

// A colour component of 0..1 as a byte: >= 1 gives 255, <= 0 gives 0, else c × 255 + 0.5
// truncated.
uint8_t ColorByte(float c);

}  // namespace kes
