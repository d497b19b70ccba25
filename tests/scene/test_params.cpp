/*
 * Checks how parameter structures are saved as text records and read back. SaveText yields the
 * text, ParseRecord turns it into a FieldMap that a test can inspect or edit, and FormatRecord
 * turns the map into text again for LoadText. The "Type" field decides whether LoadText touches
 * the structure at all; once it matches, absent fields are generally read as empty or zero. The
 * last test covers two material helpers that need no record.
 */
#include "scene/Params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "scene/Material.h"

namespace kes {
namespace {

TEST(ParamsTest, MaterialRecordRoundTrip) {
  MATERIALPARAMS m;
  m.orig_name = "glass";
  m.texture1 = "a.png";
  m.texture2 = "<target1";
  m.texture3 = "c.png";
  // Neighbouring fields get different values where possible, so that two swapped names show up in
  // the comparison.
  m.material_type = 131;
  m.surface_type = 3;
  m.translucency_type = 4;
  m.translucency_base = 2;
  m.pixel_shader = "p.pso";
  m.vertex_shader = "v.vso";
  m.texcoord1 = 1;
  m.texcoord2 = 2;
  m.texcoord3 = 1;
  m.ps_ctrl1.AddKey(500, {LINEAR, 3, 0, 0});
  m.vs_ctrl2.SetConstant(7);
  m.ambient = 0x01020304;
  m.diffuse = 0x05060708;
  m.specular = 0x090A0B0C;
  m.emissive = 0x0D0E0F10;
  m.power = 12.5f;
  const std::string text = m.SaveText();
  const FieldMap fields = ParseRecord(text);
  // Names come sorted by character code, which puts the capital T of "Type" first. Controllers
  // that were never set, ps_ctrl2 and vs_ctrl1, are written too.
  EXPECT_EQ(ListNames(fields),
            (std::vector<std::string>{"Type", "ambient", "diffuse", "emissive", "material_type", "orig_name",
                                      "pixel_shader", "power", "ps_ctrl1", "ps_ctrl2", "specular", "surface_type",
                                      "texcoord1", "texcoord2", "texcoord3", "texture1", "texture2", "texture3",
                                      "translucency_base", "translucency_type", "vertex_shader", "vs_ctrl1",
                                      "vs_ctrl2"}));
  EXPECT_EQ(GetText(fields, "Type"), "Material");
  // Floats are stored as the hex of their bytes, low byte first: 12.5 is 0x41480000, hence 00 00
  // 48 41.
  EXPECT_EQ(GetText(fields, "power"), "00004841");

  MATERIALPARAMS back;
  back.LoadText(text);
  // Comparing the second text with the first covers each saved field at once, including those not
  // checked singly below.
  EXPECT_EQ(back.SaveText(), text);
  EXPECT_EQ(back.texture2, "<target1");
  EXPECT_EQ(back.material_type, 131);
  // The single key is at 500; after the last key its value holds.
  EXPECT_FLOAT_EQ(back.ps_ctrl1.ValueAt(1000), 3.0f);
  EXPECT_FLOAT_EQ(back.vs_ctrl2.ValueAt(0), 7.0f);
}

TEST(ParamsTest, RecordsOfAnotherTypeChangeNothing) {
  const std::string other = FormatRecord(NewRecord("Scene"));
  MATERIALPARAMS m;
  m.orig_name = "keep";
  m.LoadText(other);
  EXPECT_EQ(m.orig_name, "keep");
  MAPPEDLIGHTPARAMS l;
  l.LoadText(FormatRecord(NewRecord("Material")));
  EXPECT_EQ(l.texture, "spot.dds");
  PARTICLESPARAMS p;
  p.LoadText("");
  EXPECT_EQ(p.max_particles, 100);
  SCENEPARAMS s;
  // "ScenePack" starts with "Scene", so this also shows that the whole type name is compared, not
  // a prefix.
  s.LoadText(FormatRecord(NewRecord("ScenePack")));
  EXPECT_EQ(s.ambient_color, 0x404040u);
}

TEST(ParamsTest, MissingFieldsReadAsEmptyAndZero) {
  MATERIALPARAMS m;
  m.orig_name = "x";
  m.texture1 = "t.png";
  m.diffuse = 0xFFFFFFFF;
  m.ps_ctrl1.SetConstant(4);
  // The record holds nothing but its matching type, so loading goes ahead and overwrites the old
  // values instead of keeping them. The controller set to 4 falls back to 0 as well.
  m.LoadText(FormatRecord(NewRecord("Material")));
  EXPECT_EQ(m.orig_name, "");
  EXPECT_EQ(m.texture1, "");
  EXPECT_EQ(m.diffuse, 0u);
  EXPECT_FLOAT_EQ(m.ps_ctrl1.ValueAt(0), 0.0f);
}

TEST(ParamsTest, MappedLightTypeFromShadowTypeFirst) {
  MAPPEDLIGHTPARAMS l;
  l.texture = "cookie.dds";
  l.angle = 1.25f;
  l.light_type = 1;
  l.blending_type = 3;
  FieldMap m = ParseRecord(l.SaveText());
  EXPECT_EQ(ListNames(m), (std::vector<std::string>{"Type", "angle", "blending_type", "light_type", "texture"}));
  MAPPEDLIGHTPARAMS back;
  back.LoadText(FormatRecord(m));
  EXPECT_EQ(back.light_type, 1);
  EXPECT_EQ(back.angle, 1.25f);
  EXPECT_EQ(back.blending_type, 3);
  // The record now has light_type 1 and shadow_type 2. The latter wins when present; the load
  // before this line shows light_type being used without it.
  SetInt32(m, "shadow_type", 2);
  back.LoadText(FormatRecord(m));
  EXPECT_EQ(back.light_type, 2);
}

TEST(ParamsTest, ParticleRecordStoresTheBirthRateAsAnInteger) {
  struct Case {
    float rate;
    int32_t stored;
  } cases[] = {{12.9f, 12}, {-3.7f, -3}, {0.5f, 0}, {1e20f, 2147483647}, {-1e20f, -2147483647 - 1},
               {std::numeric_limits<float>::quiet_NaN(), 0}};
  for (const Case& c : cases) {
    PARTICLESPARAMS p;
    p.birth_rate = c.rate;
    const FieldMap m = ParseRecord(p.SaveText());
    EXPECT_EQ(GetInt32(m, "birth_rate"), c.stored) << c.rate;
  }
  PARTICLESPARAMS p;
  p.birth_rate_decay = 2;
  p.lifetime = 900;
  p.fading_time = 300;
  p.rotation = 45;
  FieldMap m = ParseRecord(PARTICLESPARAMS{}.SaveText());
  EXPECT_EQ(m.size(), 14u);  // "Type" and 13 fields
  // Removed from the record while p holds 300 and 45, so the zeros below prove that missing fields
  // are reset rather than left alone.
  m.erase("fading_time");
  m.erase("rotation");
  p.LoadText(FormatRecord(m));
  EXPECT_EQ(p.fading_time, 0);
  EXPECT_EQ(p.rotation, 0.0f);
  EXPECT_EQ(p.birth_rate_decay, 2.0f);  // not part of the record
  EXPECT_EQ(p.lifetime, 900);
  EXPECT_EQ(p.birth_rate, 50.0f);
  EXPECT_EQ(p.min_f_influence, 1.0f);
}

TEST(ParamsTest, SceneRecordWritesButNeverReadsItsFileName) {
  SCENEPARAMS s;
  s.filename = "a.scn";
  s.fog_percentage = 30;
  s.bg_color = 0x112233;
  s.fog_color = 0x445566;
  s.ambient_color = 0x778899;
  const std::string text = s.SaveText();
  EXPECT_EQ(GetText(ParseRecord(text), "filename"), "a.scn");
  SCENEPARAMS back;
  // A name different from the saved one shows that loading keeps the structure's own name,
  // although the text carries "a.scn".
  back.filename = "b.scn";
  back.LoadText(text);
  EXPECT_EQ(back.filename, "b.scn");
  EXPECT_EQ(back.fog_percentage, 30);
  EXPECT_EQ(back.bg_color, 0x112233u);
  EXPECT_EQ(back.fog_color, 0x445566u);
  EXPECT_EQ(back.ambient_color, 0x778899u);
}

TEST(ParamsTest, ColourBytes) {
  // Values outside 0 to 1 are clamped and NaN gives 0. The ones between agree with c * 255 rounded
  // to nearest: 0.5 is 127.5 and gives 128, 0.001 is 0.255 and gives 0.
  const std::pair<float, uint8_t> cases[] = {
      {1.0f, 255}, {1.5f, 255}, {0.0f, 0},   {-1.0f, 0},
      {0.5f, 128}, {0.4980392f, 127}, {0.001f, 0}, {std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (auto [c, b] : cases) EXPECT_EQ(ColorByte(c), b) << c;
  // Pins the boundary: 5 is not opaque, 6 is.
  EXPECT_FALSE(IsOpaqueTranslucency(5));
  EXPECT_TRUE(IsOpaqueTranslucency(6));
}

}  // namespace
}  // namespace kes
