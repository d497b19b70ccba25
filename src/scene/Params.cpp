/*
 * Converts four kinds of scene parameter objects to and from text records. Each SaveText starts a
 * field map stamped with its class's record type, copies the members in under fixed names and
 * formats the map. Each LoadText parses the text, checks that type and only then overwrites
 * members, so a mismatch cannot leave an object half loaded. The field names are the contract
 * between the two directions: a name changed on one side alone makes the value vanish on reload.
 */
#include "scene/Params.h"

namespace kes {

uint8_t ColorByte(float c) {
  if (c >= 1.0f) return 255;
  // The negated test also catches NaN, which fails every comparison; it ends as 0 here instead of
  // reaching the cast below, where converting NaN to an integer is undefined.
  if (!(c > 0.0f)) return 0;
  // Adding 0.5 turns truncation into rounding to nearest: 0.5 gives 127.5 + 0.5 = 128, and 0.25
  // gives 63.75 + 0.5 = 64.25, so 64.
  return static_cast<uint8_t>(c * 255.0f + 0.5f);
}

std::string SCENEPARAMS::SaveText() const {
  FieldMap m = NewRecord(kRecordType);
  SetText(m, "filename", filename);
  SetInt32(m, "fog_percentage", fog_percentage);
  SetColor(m, "bg_color", bg_color);
  SetColor(m, "fog_color", fog_color);
  SetColor(m, "ambient_color", ambient_color);
  return FormatRecord(m);
}

void SCENEPARAMS::LoadText(std::string_view text) {
  const FieldMap m = ParseRecord(text);
  if (!IsRecordType(m, kRecordType)) return;
  fog_percentage = GetInt32(m, "fog_percentage");
  bg_color = GetColor(m, "bg_color");
  fog_color = GetColor(m, "fog_color");
  ambient_color = GetColor(m, "ambient_color");
}

std::string MATERIALPARAMS::SaveText() const {
  FieldMap m = NewRecord(kRecordType);
  SetText(m, "orig_name", orig_name);
  SetText(m, "texture1", texture1);
  SetText(m, "texture2", texture2);
  SetText(m, "texture3", texture3);
  SetInt32(m, "material_type", material_type);
  SetInt32(m, "surface_type", surface_type);
  SetInt32(m, "translucency_type", translucency_type);
  SetInt32(m, "translucency_base", translucency_base);
  SetColor(m, "ambient", ambient);
  SetColor(m, "diffuse", diffuse);
  SetColor(m, "specular", specular);
  SetColor(m, "emissive", emissive);
  SetFloat(m, "power", power);
  SetText(m, "pixel_shader", pixel_shader);
  SetText(m, "vertex_shader", vertex_shader);
  SetInt32(m, "texcoord1", texcoord1);
  SetInt32(m, "texcoord2", texcoord2);
  SetInt32(m, "texcoord3", texcoord3);
  SetRecord(m, "ps_ctrl1", ps_ctrl1);
  SetRecord(m, "ps_ctrl2", ps_ctrl2);
  SetRecord(m, "vs_ctrl1", vs_ctrl1);
  SetRecord(m, "vs_ctrl2", vs_ctrl2);
  return FormatRecord(m);
}

void MATERIALPARAMS::LoadText(std::string_view text) {
  const FieldMap m = ParseRecord(text);
  if (!IsRecordType(m, kRecordType)) return;
  orig_name = GetText(m, "orig_name");
  texture1 = GetText(m, "texture1");
  texture2 = GetText(m, "texture2");
  texture3 = GetText(m, "texture3");
  material_type = GetInt32(m, "material_type");
  surface_type = GetInt32(m, "surface_type");
  translucency_type = GetInt32(m, "translucency_type");
  translucency_base = GetInt32(m, "translucency_base");
  ambient = GetColor(m, "ambient");
  diffuse = GetColor(m, "diffuse");
  specular = GetColor(m, "specular");
  emissive = GetColor(m, "emissive");
  power = GetFloat(m, "power");
  pixel_shader = GetText(m, "pixel_shader");
  vertex_shader = GetText(m, "vertex_shader");
  texcoord1 = GetInt32(m, "texcoord1");
  texcoord2 = GetInt32(m, "texcoord2");
  texcoord3 = GetInt32(m, "texcoord3");
  GetRecord(m, "ps_ctrl1", ps_ctrl1);
  GetRecord(m, "ps_ctrl2", ps_ctrl2);
  GetRecord(m, "vs_ctrl1", vs_ctrl1);
  GetRecord(m, "vs_ctrl2", vs_ctrl2);
}

std::string MAPPEDLIGHTPARAMS::SaveText() const {
  FieldMap m = NewRecord(kRecordType);
  SetText(m, "texture", texture);
  SetFloat(m, "angle", angle);
  SetInt32(m, "light_type", light_type);
  SetInt32(m, "blending_type", blending_type);
  return FormatRecord(m);
}

void MAPPEDLIGHTPARAMS::LoadText(std::string_view text) {
  const FieldMap m = ParseRecord(text);
  if (!IsRecordType(m, kRecordType)) return;
  texture = GetText(m, "texture");
  angle = GetFloat(m, "angle");
  // SaveText writes only "light_type", so text produced by this class takes the second name. A
  // record that holds both names uses "shadow_type" and ignores the other.
  light_type = GetInt32(m, HasField(m, "shadow_type") ? "shadow_type" : "light_type");
  blending_type = GetInt32(m, "blending_type");
}

std::string PARTICLESPARAMS::SaveText() const {
  FieldMap m = NewRecord(kRecordType);
  SetFloat(m, "initial_size", initial_size);
  SetFloat(m, "final_size", final_size);
  SetInt32(m, "max_particles", max_particles);
  // Saturating: a rate beyond the integer range keeps its sign rather than wrapping.
  const int32_t rate = birth_rate >= 2147483647.0f    ? 2147483647
                       : birth_rate <= -2147483648.0f ? (-2147483647 - 1)
                       : birth_rate == birth_rate     ? static_cast<int32_t>(birth_rate)
                                                      : 0;
  // As a float, 2147483647.0f rounds up to 2147483648, so the first test catches exactly the
  // values too large for the cast; the next lower float, 2147483520, still fits. The
  // self-comparison is false only for NaN, which is stored as 0. A rate of 50.75 is stored as 50.
  SetInt32(m, "birth_rate", rate);
  SetInt32(m, "generator_shape", generator_shape);
  SetFloat(m, "generator_size", generator_size);
  SetInt32(m, "min_lifetime", min_lifetime);
  SetInt32(m, "max_lifetime", max_lifetime);
  SetInt32(m, "fading_time", fading_time);
  SetFloat(m, "brown", brown);
  SetFloat(m, "min_f_influence", min_f_influence);
  SetFloat(m, "max_f_influence", max_f_influence);
  SetFloat(m, "rotation", rotation);
  return FormatRecord(m);
}

void PARTICLESPARAMS::LoadText(std::string_view text) {
  const FieldMap m = ParseRecord(text);
  if (!IsRecordType(m, kRecordType)) return;
  // The assignments from here on leave birth_rate_decay and lifetime alone, so a reused object
  // keeps whatever those two held before.
  initial_size = GetFloat(m, "initial_size");
  final_size = GetFloat(m, "final_size");
  max_particles = GetInt32(m, "max_particles");
  // The fraction dropped on saving does not come back: 12.9 is saved as 12 and returns as 12.0.
  // Integers above 16777216 may also shift slightly, since a float cannot hold each of them.
  birth_rate = static_cast<float>(GetInt32(m, "birth_rate"));
  generator_shape = GetInt32(m, "generator_shape");
  generator_size = GetFloat(m, "generator_size");
  min_lifetime = GetInt32(m, "min_lifetime");
  max_lifetime = GetInt32(m, "max_lifetime");
  fading_time = GetInt32(m, "fading_time");
  brown = GetFloat(m, "brown");
  min_f_influence = GetFloat(m, "min_f_influence");
  max_f_influence = GetFloat(m, "max_f_influence");
  rotation = GetFloat(m, "rotation");
}

}  // namespace kes
