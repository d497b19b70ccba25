// Vertex lighting (directional, point and spot lights, attenuation, range, specular, material
// sources, normalisation) and vertex blending.
#include "GfxTest.h"

namespace kes::gfx::testing {
namespace {

// Draws a tiny patch under chosen lights, materials and render states and compares one pixel with
// lighting worked out on the CPU. LightVertex sums the lights for a single vertex, Final turns the
// result into a pixel colour, and DrawPatch supplies the device's answer. Device states persist
// from one draw to the next, so the tests set or undo what a later draw depends on. The blending
// test switches lighting off and looks at where the patch lands instead of at its shading.
struct LitVertex {
  float x, y, z;
  float nx, ny, nz;
  uint32_t diffuse;
};
constexpr uint32_t kLitFvf = FVF_XYZ | FVF_NORMAL | FVF_DIFFUSE;

class LightingTest : public GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    // Camera at the origin looking along +z; two units of width map onto the 64 pixels.
    dev()->SetTransform(TransformState::Projection, OrthoLH(2, 2, 0, 100));
    RS(RenderState::CullMode, CULL_NONE);
    RS(RenderState::ZEnable, ZB_FALSE);
  }

  // A small quad at (0, 0, 5) facing the camera, with normal n.
  uint32_t DrawPatch(Vec3 n = {0, 0, -1}, uint32_t diffuse = 0xFFFFFFFF) {
    // At 32 pixels per unit the patch reaches 1.6 pixels to each side of (32, 32), the pixel read
    // back below.
    const float h = 0.05f;
    const LitVertex v[4] = {{-h, h, 5, n.x, n.y, n.z, diffuse},
                            {h, h, 5, n.x, n.y, n.z, diffuse},
                            {-h, -h, 5, n.x, n.y, n.z, diffuse},
                            {h, -h, 5, n.x, n.y, n.z, diffuse}};
    ClearTarget(0xFF000000);
    // EXPECT is used because a GoogleTest ASSERT can only return from a void function. The vertex
    // format set here stays current after the call.
    EXPECT_EQ(dev()->SetVertexShader(kLitFvf), res::OK);
    EXPECT_EQ(dev()->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof(LitVertex)), res::OK);
    return Pixel(32, 32);
  }
};

ColorValue C(float r, float g, float b, float a = 1) { return {r, g, b, a}; }

// Direct3D's lighting of one vertex at p with normal n (camera space, viewer at the origin).
struct Expected {
  float d[4], s[3];
};
// Sums ambient, diffuse and specular light over all lights before applying the material and
// clamping, so combined light may pass 1 on the way. p must not coincide with a point or spot
// light, since the distance divides.
Expected LightVertex(const std::vector<Light>& lights, const Material& m, uint32_t ambient, Vec3 p, Vec3 n,
                     bool specular) {
  float amb[3], dif[3] = {}, spe[3] = {};
  const float ga[3] = {static_cast<float>((ambient >> 16) & 255) / 255, static_cast<float>((ambient >> 8) & 255) / 255,
                       static_cast<float>(ambient & 255) / 255};
  for (int i = 0; i < 3; ++i) amb[i] = ga[i];
  for (const Light& l : lights) {
    Vec3 L;
    float att = 1;
    if (l.type == LIGHT_DIRECTIONAL) {
      L = Normalize(-l.direction);
    } else {
      const Vec3 d = l.position - p;
      const float dist = Length(d);
      L = d * (1 / dist);
      // The range is inclusive, and beyond it the light's ambient share vanishes too. At distance
      // 4 with factors 0.5, 0.1 and 0.01 the divisor is 0.5 + 0.4 + 0.16 = 1.06, giving about
      // 0.94.
      att = dist <= l.range ? 1 / (l.attenuation0 + l.attenuation1 * dist + l.attenuation2 * dist * dist) : 0;
      if (l.type == LIGHT_SPOT) {
        const float rho = Dot(-L, Normalize(l.direction)), ct = std::cos(l.theta / 2), cp = std::cos(l.phi / 2);
        // theta and phi are full angles, hence the halves, and a larger cosine lies nearer the
        // axis. The two outer tests come first, so equal cones never reach the division. For the
        // penumbra case the vertex (0.05, 0.05, 5) has rho 0.9995 between cp 0.9950 and ct
        // 0.99995: the ratio is about 0.91, or 0.83 with falloff 2.
        att *= rho > ct ? 1 : rho <= cp ? 0 : std::pow((rho - cp) / (ct - cp), l.falloff);
      }
    }
    const float la[3] = {l.ambient.r, l.ambient.g, l.ambient.b}, ld[3] = {l.diffuse.r, l.diffuse.g, l.diffuse.b},
                ls[3] = {l.specular.r, l.specular.g, l.specular.b};
    const float nl = Dot(n, L);
    for (int i = 0; i < 3; ++i) {
      // A light's ambient part ignores which way the surface faces; diffuse and specular need nl
      // above 0.
      amb[i] += la[i] * att;
      if (nl > 0) dif[i] += ld[i] * nl * att;
    }
    if (specular && nl > 0) {
      // The half vector lies between the directions to the viewer, -p, and to the light, so the
      // highlight depends on the vertex position even for a directional light.
      const Vec3 h = Normalize(Normalize(-p) + L);
      const float nh = std::fmax(Dot(n, h), 0.0f);
      for (int i = 0; i < 3; ++i) spe[i] += ls[i] * std::pow(nh, m.power) * att;
    }
  }
  const float md[3] = {m.diffuse.r, m.diffuse.g, m.diffuse.b}, ma[3] = {m.ambient.r, m.ambient.g, m.ambient.b},
              me[3] = {m.emissive.r, m.emissive.g, m.emissive.b}, ms[3] = {m.specular.r, m.specular.g, m.specular.b};
  Expected e;
  for (int i = 0; i < 3; ++i) {
    // Clamping happens per vertex, before the patch is interpolated and before specular is added.
    e.d[i] = std::fmin(std::fmax(me[i] + ma[i] * amb[i] + md[i] * dif[i], 0.0f), 1.0f);
    e.s[i] = std::fmin(std::fmax(ms[i] * spe[i], 0.0f), 1.0f);
  }
  e.d[3] = m.diffuse.a;
  return e;
}

uint32_t Final(const Expected& e, bool specular) {
  return Argb(1, e.d[0] + (specular ? e.s[0] : 0), e.d[1] + (specular ? e.s[1] : 0), e.d[2] + (specular ? e.s[2] : 0));
}

Light Directional(Vec3 dir, ColorValue diffuse) {
  Light l;
  l.type = LIGHT_DIRECTIONAL;
  l.direction = dir;
  l.diffuse = diffuse;
  return l;
}
Light Point(Vec3 pos, ColorValue diffuse, float a0, float a1, float a2, float range) {
  Light l;
  l.type = LIGHT_POINT;
  l.position = pos;
  l.diffuse = diffuse;
  l.attenuation0 = a0;
  l.attenuation1 = a1;
  l.attenuation2 = a2;
  l.range = range;
  return l;
}
Light Spot(Vec3 pos, Vec3 dir, float theta, float phi, float falloff) {
  Light l = Point(pos, C(1, 1, 1), 1, 0, 0, 1000);
  l.type = LIGHT_SPOT;
  l.direction = dir;
  l.theta = theta;
  l.phi = phi;
  l.falloff = falloff;
  return l;
}

TEST_F(LightingTest, LightsFollowTheLightingFormulas) {
  Material base;
  base.diffuse = C(0.8f, 0.6f, 0.4f, 1);
  base.ambient = C(0.5f, 0.5f, 0.5f);
  // 1.0471976 is a third of pi, so a light along (s60, 0, c60) meets the patch at 60 degrees with
  // N·L = 0.5.
  const float s60 = std::sin(1.0471976f), c60 = std::cos(1.0471976f);
  struct Case {
    const char* what;
    std::vector<Light> lights;
    uint32_t ambient;
    Material material;
    bool specular;
  };
  Material withEmissive = base;
  withEmissive.emissive = C(0.1f, 0.2f, 0.0f);
  Material shiny = base;
  shiny.diffuse = C(0.2f, 0.2f, 0.2f, 1);
  shiny.specular = C(1, 0.5f, 0.25f);
  shiny.power = 10;
  Light ambientLight = Directional({0, 0, 1}, C(0, 0, 0));
  ambientLight.ambient = C(0.4f, 0.2f, 0.1f);
  // The direction is shorter than 1 and gets normalised: (0.433, 0, 0.5) has length 0.661, so N·L
  // is about 0.76 rather than 0.5.
  Light spec = Directional({s60 * 0.5f, 0, c60}, C(0.3f, 0.3f, 0.3f));
  spec.specular = C(1, 1, 1);
  // The out-of-range light is just over 4 units from the patch against a range of 3.9. Two lights
  // add as 0.5 + 0.5 × 0.5 = 0.75 of red light, which the material's 0.8 turns into 0.6.
  const Case cases[] = {
      {"directional head on", {Directional({0, 0, 1}, C(1, 1, 1))}, 0, base, false},
      {"directional at 60 degrees", {Directional({s60, 0, c60}, C(1, 1, 1))}, 0, base, false},
      {"directional from behind", {Directional({0, 0, -1}, C(1, 1, 1))}, 0x00404040, base, false},
      {"global ambient and emissive", {}, 0x00806040, withEmissive, false},
      {"light ambient", {ambientLight}, 0, base, false},
      {"coloured light", {Directional({0, 0, 1}, C(0.5f, 1, 0.25f))}, 0, base, false},
      {"two lights add", {Directional({0, 0, 1}, C(0.5f, 0, 0)), Directional({s60, 0, c60}, C(0.5f, 0.5f, 0))}, 0, base,
       false},
      {"point light attenuated", {Point({0, 0, 1}, C(1, 1, 1), 0.5f, 0.1f, 0.01f, 100)}, 0, base, false},
      {"point light off axis", {Point({3, 0, 1}, C(1, 1, 1), 1, 0, 0, 100)}, 0, base, false},
      {"point light out of range", {Point({0, 0, 1}, C(1, 1, 1), 1, 0, 0, 3.9f)}, 0x00202020, base, false},
      {"spot inside the cone", {Spot({0, 0, 0}, {0, 0, 1}, 0.4f, 0.8f, 1)}, 0, base, false},
      {"spot in the penumbra", {Spot({0.2f, 0, 0}, {0, 0, 1}, 0.02f, 0.2f, 1)}, 0, base, false},
      {"spot penumbra falloff 2", {Spot({0.2f, 0, 0}, {0, 0, 1}, 0.02f, 0.2f, 2)}, 0, base, false},
      {"spot outside", {Spot({2, 0, 0}, {0, 0, 1}, 0.2f, 0.4f, 1)}, 0, base, false},
      {"specular highlight", {spec}, 0, shiny, true},
  };
  const Vec3 n{0, 0, -1};
  for (const Case& c : cases) {
    // Lights enabled by the previous case would still contribute; the cases use at most two slots.
    for (uint32_t i = 0; i < 4; ++i) dev()->LightEnable(i, false);
    for (uint32_t i = 0; i < c.lights.size(); ++i) {
      ASSERT_EQ(dev()->SetLight(i, c.lights[i]), res::OK) << c.what;
      ASSERT_EQ(dev()->LightEnable(i, true), res::OK);
    }
    RS(RenderState::Ambient, c.ambient);
    RS(RenderState::SpecularEnable, c.specular ? 1 : 0);
    // The patch's vertex colour is white; as the diffuse source it would replace the case's own
    // material colour.
    RS(RenderState::DiffuseMaterialSource, MCS_MATERIAL);
    ASSERT_EQ(dev()->SetMaterial(c.material), res::OK);
    const uint32_t got = DrawPatch(n);
    // The centre pixel lies on the strip's diagonal: the mean of its two end vertices.
    const uint32_t a = Final(LightVertex(c.lights, c.material, c.ambient, {0.05f, 0.05f, 5}, n, c.specular), c.specular);
    const uint32_t b = Final(LightVertex(c.lights, c.material, c.ambient, {-0.05f, -0.05f, 5}, n, c.specular), c.specular);
    uint32_t expected = 0;
    // Averages byte by byte, rounding halves up. The largest sum, 255 + 255 + 1, halves to 255, so
    // no carry reaches the next channel.
    for (int sh = 0; sh < 32; sh += 8) expected |= ((((a >> sh) & 255) + ((b >> sh) & 255) + 1) / 2) << sh;
    EXPECT_TRUE(Near(got, expected)) << c.what << ": " << Hex(got) << " expected " << Hex(expected);
  }
}

TEST_F(LightingTest, MaterialSourcesNormalisationAndLightingOff) {
  Material m;
  m.diffuse = C(0.25f, 0.5f, 0.75f, 1);
  m.ambient = C(0, 0, 0);
  ASSERT_EQ(dev()->SetMaterial(m), res::OK);
  const float s60 = std::sin(1.0471976f), c60 = std::cos(1.0471976f);
  ASSERT_EQ(dev()->SetLight(0, Directional({s60, 0, c60}, C(1, 1, 1))), res::OK);
  ASSERT_EQ(dev()->LightEnable(0, true), res::OK);
  const uint32_t vertexColour = 0xFF806040;
  // Default: the vertex colour is the diffuse material; N·L = 0.5.
  EXPECT_TRUE(Near(DrawPatch({0, 0, -1}, vertexColour), Argb(1, 0.5f * 128 / 255, 0.5f * 96 / 255, 0.5f * 64 / 255)));
  // The material's own diffuse colour.
  RS(RenderState::DiffuseMaterialSource, MCS_MATERIAL);
  EXPECT_TRUE(Near(DrawPatch({0, 0, -1}, vertexColour), Argb(1, 0.125f, 0.25f, 0.375f)));
  // Colour-vertex off also takes the material.
  RS(RenderState::DiffuseMaterialSource, MCS_COLOR1);
  RS(RenderState::ColorVertex, 0);
  EXPECT_TRUE(Near(DrawPatch({0, 0, -1}, vertexColour), Argb(1, 0.125f, 0.25f, 0.375f)));
  RS(RenderState::ColorVertex, 1);
  // The vertex colour as ambient source with a global ambient.
  RS(RenderState::DiffuseMaterialSource, MCS_MATERIAL);
  RS(RenderState::AmbientMaterialSource, MCS_COLOR1);
  RS(RenderState::Ambient, 0x00FFFFFF);
  EXPECT_TRUE(Near(DrawPatch({0, 0, -1}, vertexColour),
                   Argb(1, 0.125f + 128.0f / 255, 0.25f + 96.0f / 255, 0.375f + 64.0f / 255)));
  RS(RenderState::AmbientMaterialSource, MCS_MATERIAL);
  RS(RenderState::Ambient, 0);

  // A world scaled by 2 shrinks the normals (inverse transpose) unless normalisation is on.
  dev()->SetTransform(TransformState::World, Scaling(2, 2, 2));
  // Half size at half the depth: the world scale of 2 brings the patch back to 0.05 and z = 5.
  const float h = 0.025f;
  const LitVertex v[4] = {{-h, h, 2.5f, 0, 0, -1, 0xFFFFFFFF},
                          {h, h, 2.5f, 0, 0, -1, 0xFFFFFFFF},
                          {-h, -h, 2.5f, 0, 0, -1, 0xFFFFFFFF},
                          {h, -h, 2.5f, 0, 0, -1, 0xFFFFFFFF}};
  for (uint32_t normalize : {0u, 1u}) {
    RS(RenderState::NormalizeNormals, normalize);
    ClearTarget(0xFF000000);
    // No vertex format is set here; the one from the last DrawPatch is still current.
    ASSERT_EQ(dev()->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof(LitVertex)), res::OK);
    // Scaling by 2 gives the normal half its length, so N·L drops from 0.5 to 0.25.
    const float nl = normalize ? 0.5f : 0.25f;
    EXPECT_TRUE(Near(Pixel(32, 32), Argb(1, 0.25f * nl, 0.5f * nl, 0.75f * nl))) << normalize << " " << Hex(Pixel(32, 32));
  }
  // Later DrawPatch calls need the identity again, or their patch would come out doubled at z =
  // 10.
  dev()->SetTransform(TransformState::World, Mat4::Identity());

  // Lighting off passes the vertex colour.
  RS(RenderState::Lighting, 0);
  EXPECT_EQ(DrawPatch({0, 0, -1}, vertexColour), vertexColour);
  // Lighting on with no light gives ambient and emissive only: black here.
  RS(RenderState::Lighting, 1);
  dev()->LightEnable(0, false);
  EXPECT_EQ(DrawPatch({0, 0, -1}, vertexColour), 0xFF000000u);
  // Enabling a light that was never set gives the default white light along +z.
  ASSERT_EQ(dev()->LightEnable(7, true), res::OK);
  RS(RenderState::DiffuseMaterialSource, MCS_MATERIAL);
  EXPECT_TRUE(Near(DrawPatch({0, 0, -1}), Argb(1, 0.25f, 0.5f, 0.75f)));
  Light bad;
  bad.type = LIGHT_SPOT;
  bad.direction = {0, 0, 1};
  bad.theta = 1;
  bad.phi = 0.5f;  // inner cone wider than the outer one
  EXPECT_EQ(dev()->SetLight(1, bad), res::INVALIDCALL);
}

TEST_F(LightingTest, VertexBlendingWeighsTheWorldMatrices) {
  RS(RenderState::Lighting, 0);
  const Vec3 t[4] = {{-0.5f, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}, {0, -0.5f, 0}};
  for (uint32_t i = 0; i < 4; ++i) dev()->SetTransform(WorldMatrix(i), Translation(t[i]));
  struct Case {
    // fvf says how many weights a vertex stores and blend how many are used; the last matrix takes
    // what is left of 1. With weights 0.2, 0.3 and 0.1 the fourth matrix gets 0.4.
    uint32_t fvf, blend;
    float w[3];
    Vec3 at;
  } cases[] = {
      {FVF_XYZB1, VBF_DISABLE, {0.25f}, t[0]},
      {FVF_XYZB1, VBF_1WEIGHTS, {0.25f}, t[0] * 0.25f + t[1] * 0.75f},
      {FVF_XYZB2, VBF_2WEIGHTS, {0.5f, 0.25f}, t[0] * 0.5f + t[1] * 0.25f + t[2] * 0.25f},
      {FVF_XYZB3, VBF_3WEIGHTS, {0.2f, 0.3f, 0.1f}, t[0] * 0.2f + t[1] * 0.3f + t[2] * 0.1f + t[3] * 0.4f},
      {FVF_XYZB3, VBF_1WEIGHTS, {0.6f, 0.3f, 0.1f}, t[0] * 0.6f + t[1] * 0.4f},  // extra weights unused
      {FVF_XYZB2, VBF_0WEIGHTS, {0.5f, 0.5f}, t[0]},
  };
  for (const Case& c : cases) {
    RS(RenderState::VertexBlend, c.blend);
    const uint32_t fvf = c.fvf | FVF_DIFFUSE;
    const uint32_t stride = VertexSize(fvf);
    std::vector<uint8_t> data(stride * 4);
    const float h = 0.04f;
    const float corners[4][2] = {{-h, h}, {h, h}, {-h, -h}, {h, -h}};
    // Counts stored weights from the vertex format, not the blend state, because the layout
    // doesn't change when weights go unused.
    const uint32_t betas = (c.fvf == FVF_XYZB1) ? 1 : (c.fvf == FVF_XYZB2 ? 2 : 3);
    for (int i = 0; i < 4; ++i) {
      float f[6] = {corners[i][0], corners[i][1], 5, c.w[0], c.w[1], c.w[2]};
      // f is filled with three weights in any case, but the copy stops at those the format has;
      // the colour follows directly, at byte 20 for two weights.
      std::memcpy(&data[i * stride], f, 4 * (3 + betas));
      const uint32_t white = 0xFFFFFFFF;
      std::memcpy(&data[i * stride + 4 * (3 + betas)], &white, 4);
    }
    ASSERT_EQ(dev()->SetVertexShader(fvf), res::OK);
    ClearTarget(0xFF000000);
    ASSERT_EQ(dev()->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, data.data(), stride), res::OK);
    // Screen y runs downwards, hence the minus. An offset of (-0.125, 0.125) gives pixel (28, 28).
    const int px = static_cast<int>(std::floor(32 + c.at.x * 32)), py = static_cast<int>(std::floor(32 - c.at.y * 32));
    EXPECT_EQ(Pixel(px, py), 0xFFFFFFFFu) << "blend " << c.blend << " at " << c.at.x << "," << c.at.y;
    // Nothing at the unblended place of world 0 unless that is the answer.
    if (std::fabs(c.at.x - t[0].x) + std::fabs(c.at.y - t[0].y) > 0.1f) {
      // World 0 alone would put the patch at x = 32 - 16 = 16, so colour there would mean the
      // blend was ignored.
      EXPECT_EQ(Pixel(16, 32), 0xFF000000u);
    }
  }
}

}  // namespace
}  // namespace kes::gfx::testing
