// kestrane-gfxrun: drives the graphics device from a JSON scenario, headless, and reads
// pixels back. Usage: kestrane-gfxrun SCENARIO.json [--out FRAME.bmp]
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "Names.h"
#include "gfx/Device.h"
#include "gfx/Pixels.h"
#include "gfx/ShaderAsm.h"
#include "platform/Result.h"
#include "platform/Window.h"

namespace kes::gfxrun {
namespace {

using nlohmann::json;
using namespace kes::gfx;
using K = ValueKind;

// A scenario fault: bad name, bad argument type or an impossible call. Exit code 2.
struct ScenarioError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Runs a scenario's steps, in order, against one device. Run stores the current step in step_,
// index_ and op_, and the argument readers and error helpers work from these, so an op handler
// takes no parameters. Resources made by a step are kept under the scenario's ids, in one map for
// each sort, until the Runner goes. Two kinds of failure are kept apart: Fail throws and ends the
// run, for a scenario that makes no sense, while Check only prints a device call's error.
class Runner {
 public:
  // Takes hold of the surfaces the device starts with, before any step can change the target.
  // "BACKBUFFER" and "DEPTH" thus keep meaning these two after a SetRenderTarget step. The depth
  // pointer may stay empty, which SurfaceArg tests for.
  Runner(Device& device) : device_(device) {
    device_.GetRenderTarget(&backBuffer_);
    device_.GetDepthStencilSurface(&autoDepth_);
  }

  void Run(const json& steps) {
    if (!steps.is_array()) throw ScenarioError("\"steps\" must be an array");
    for (size_t i = 0; i < steps.size(); ++i) {
      // Points into the caller's array rather than copying the step, so the scenario must stay
      // alive and unchanged while Run works. References returned by Arg rely on this too.
      step_ = &steps[i];
      // Set before the step is checked, so that a malformed step is reported with its own number.
      // Messages count from 1: the first element is "step 1".
      index_ = i + 1;
      if (!step_->is_object()) Fail("a step must be an object");
      // The contains test must come first: on a const json object, operator[] with a missing key
      // is undefined and does not insert a null.
      if (!step_->contains("op") || !(*step_)["op"].is_string()) Fail("\"op\" must be a string");
      op_ = (*step_)["op"].get<std::string>();
      Step();
    }
  }

  // The destructor's body runs before the members are destroyed, so the buffers still exist while
  // they are unbound. It also runs when Fail's exception leaves Main's block. The device must
  // still be alive here, which Main ensures by declaring the Runner after it.
  ~Runner() {
    // The buffers go before the device: nothing may stay bound to them.
    for (uint32_t i = 0; i < 16; ++i) device_.SetStreamSource(i, nullptr, 0);
    device_.SetIndices(nullptr, 0);
  }

  // The Runner keeps ownership, so the pointer must not be used after it is gone. It can be null,
  // and Main tests for that.
  Surface* BackBuffer() const { return backBuffer_.get(); }

 private:
  // Being [[noreturn]] allows functions such as U32 and SurfaceArg to end in a call to Fail
  // without returning a value. A message reads like: step 3 (SetTexture): no texture "sky".
  [[noreturn]] void Fail(const std::string& what) const {
    std::string where = "step " + std::to_string(index_);
    if (!op_.empty()) where += " (" + op_ + ")";
    throw ScenarioError(where + ": " + what);
  }

  // A device call's result: failures are reported and the run goes on.
  void Check(Result r) const {
    // Negative results are failures; zero and positive ones pass silently. The text goes to
    // stderr, which leaves stdout to the pixel lines of Probe.
    if (r < 0) std::fprintf(stderr, "step %zu (%s): %s\n", index_, op_.c_str(), ResultName(r).c_str());
  }

  // A key set to null counts as absent, so an optional argument can be switched off without
  // removing it. Callers use Has before they index step_ directly.
  bool Has(const char* key) const { return step_->contains(key) && !(*step_)[key].is_null(); }
  // For required arguments. A key that is present but null gets through here and is then refused
  // by the reader's type check, for example as "must be a number".
  const json& Arg(const char* key) const {
    if (!step_->contains(key)) Fail(std::string("missing \"") + key + "\"");
    return (*step_)[key];
  }

  // Takes JSON integers and fractions alike but no strings, unlike U32. The what text names the
  // value in the message, since v may be an element deep inside an array.
  double Num(const json& v, const std::string& what) const {
    if (!v.is_number()) Fail(what + " must be a number");
    return v.get<double>();
  }
  // The fallback serves an absent or null key only. A key holding the wrong type still fails, so a
  // typing error cannot quietly become the default.
  double Num(const char* key, double fallback) const {
    return Has(key) ? Num((*step_)[key], std::string("\"") + key + "\"") : fallback;
  }
  double Num(const char* key) const { return Num(Arg(key), std::string("\"") + key + "\""); }
  // Reads a whole 32-bit number from a JSON integer or a numeric string. Negative numbers,
  // fractions, 3.0 included, and anything above 0xFFFFFFFF match neither branch and reach Fail at
  // the end.
  uint32_t U32(const json& v, const std::string& what) const {
    // The library keeps signed and unsigned integers apart, so a signed value is accepted only
    // once it is known not to be negative. Reading it as uint64_t first would turn -1 into a huge
    // number.
    if (v.is_number_unsigned() || (v.is_number_integer() && v.get<int64_t>() >= 0)) {
      const uint64_t n = v.get<uint64_t>();
      if (n <= 0xFFFFFFFFu) return static_cast<uint32_t>(n);
    }
    // JSON has no hexadecimal numbers, so colours and tokens may be written as strings. Base 0
    // lets the prefix decide: "0xFF" is 255, "255" is 255, and "010" is octal 8.
    if (v.is_string()) {
      const std::string s = v.get<std::string>();
      char* end = nullptr;
      const unsigned long long n = std::strtoull(s.c_str(), &end, 0);
      // The end pointer must have reached the terminator, which refuses "12px". The empty test is
      // needed as well: strtoull would return 0 for "" with end already at the terminator. For
      // "-1" it returns a wrapped value above the limit, so that is refused too.
      if (!s.empty() && *end == 0 && n <= 0xFFFFFFFFull) return static_cast<uint32_t>(n);
    }
    Fail(what + " must be a whole number from 0 to 0xFFFFFFFF");
  }
  uint32_t U32(const char* key) const { return U32(Arg(key), std::string("\"") + key + "\""); }
  uint32_t U32(const char* key, uint32_t fallback) const {
    return Has(key) ? U32((*step_)[key], std::string("\"") + key + "\"") : fallback;
  }
  std::string Str(const char* key) const {
    const json& v = Arg(key);
    if (!v.is_string()) Fail(std::string("\"") + key + "\" must be a string");
    return v.get<std::string>();
  }

  // A value of kind: a number, true/false, a name, names joined by '|' or an array of names.
  uint32_t Value(const json& v, ValueKind kind, const std::string& what) const {
    // Float states travel through the same 32-bit parameter as the others, so the bit pattern is
    // passed and not the rounded number: 0.5 becomes 0x3F000000. This comes first because the
    // later branches would treat 1 as the integer 1.
    if (kind == K::Float) return FloatBits(static_cast<float>(Num(v, what)));
    // Accepted for every kind but Float, so ZENABLE can be given as true as well as "TRUE".
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_number()) return U32(v, what);
    std::vector<std::string> parts;
    if (v.is_array()) {
      for (const json& p : v) {
        if (!p.is_string()) Fail(what + " must list names");
        parts.push_back(p.get<std::string>());
      }
    } else if (v.is_string()) {
      const std::string s = v.get<std::string>();
      size_t start = 0;
      // Cuts the string at each bar. For "TARGET|ZBUFFER" the first bar is at 6, which gives
      // "TARGET" and moves start to 7; no second bar is found, so the rest becomes the last part.
      // Spaces are kept, and "A||B" yields an empty part that is later refused as unknown.
      while (true) {
        const size_t bar = s.find('|', start);
        parts.push_back(s.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
      }
    } else {
      Fail(what + " must be a number or a name");
    }
    // Parts are combined with OR, which is how flags add up. An empty array has no parts and
    // therefore gives 0.
    uint32_t out = 0;
    for (const std::string& p : parts) {
      // Names are tried before numbers. Kinds without a table, such as Color, always miss here,
      // and a string like "0xFF8040" is then read by the numeric branch below.
      if (auto n = NamedValue(kind, p)) {
        out |= *n;
        continue;
      }
      char* end = nullptr;
      const unsigned long long n = std::strtoull(p.c_str(), &end, 0);
      // Demanding a leading digit shuts out the blanks and signs that strtoull would skip or
      // accept, so "-1" and " 1" are reported as unknown names. A part such as "1" or "0x10"
      // passes and can be mixed with names.
      if (!p.empty() && *end == 0 && (p[0] >= '0' && p[0] <= '9') && n <= 0xFFFFFFFFull) {
        out |= static_cast<uint32_t>(n);
        continue;
      }
      Fail("unknown " + std::string(KindLabel(kind)) + " \"" + p + "\" in " + what);
    }
    return out;
  }
  uint32_t Value(const char* key, ValueKind kind) const {
    return Value(Arg(key), kind, std::string("\"") + key + "\"");
  }
  // The fallback is already a number and is returned as it stands, without a look at the kind's
  // names.
  uint32_t Value(const char* key, ValueKind kind, uint32_t fallback) const {
    return Has(key) ? Value(key, kind) : fallback;
  }

  // Both limits are inclusive, and passing the same number twice demands an exact length. The
  // numbers are narrowed from double to float.
  std::vector<float> Floats(const json& v, const std::string& what, size_t minCount, size_t maxCount) const {
    // The wording follows the limits: 3 and 4 give "an array of 3 to 4 numbers", while 16 and 16
    // give "an array of 16 numbers".
    if (!v.is_array() || v.size() < minCount || v.size() > maxCount)
      Fail(what + " must be an array of " + std::to_string(minCount) +
           (maxCount != minCount ? " to " + std::to_string(maxCount) : std::string()) + " numbers");
    std::vector<float> out;
    for (const json& n : v) out.push_back(static_cast<float>(Num(n, what)));
    return out;
  }
  // Components are taken as given, without clamping, and alpha may be left out: [1, 0.5, 0]
  // becomes 1, 0.5, 0 with alpha 1. An absent key yields a default-constructed ColorValue.
  ColorValue Colour(const char* key) const {
    if (!Has(key)) return {};
    const std::vector<float> f = Floats((*step_)[key], std::string("\"") + key + "\"", 3, 4);
    return {f[0], f[1], f[2], f.size() > 3 ? f[3] : 1.0f};
  }
  Vec3 Vector(const char* key) const {
    if (!Has(key)) return {};
    const std::vector<float> f = Floats((*step_)[key], std::string("\"") + key + "\"", 3, 3);
    return {f[0], f[1], f[2]};
  }

  // An absent key is a valid way to ask for no texture and returns null, whereas an id that was
  // never created is a fault in the scenario.
  std::shared_ptr<BaseTexture> TextureArg(const char* key) const {
    if (!Has(key)) return nullptr;
    const std::string id = Str(key);
    auto it = textures_.find(id);
    if (it == textures_.end()) Fail("no texture \"" + id + "\"");
    return it->second;
  }
  // A surface by id: a render target, depth surface, level 0 of a texture, or BACKBUFFER / DEPTH.
  std::shared_ptr<Surface> SurfaceArg(const char* key) const {
    const std::string id = Str(key);
    // The two reserved names are settled before the maps are searched. NewId refuses them as ids,
    // so they cannot hide a resource of the scenario.
    if (id == "BACKBUFFER") return backBuffer_;
    if (id == "DEPTH") {
      if (!autoDepth_) Fail("the device has no depth surface");
      return autoDepth_;
    }
    if (auto it = surfaces_.find(id); it != surfaces_.end()) return it->second;
    // The type test comes before the downcast because textures_ holds cube textures as well. The
    // id of a cube therefore ends in the "no surface" failure below.
    if (auto it = textures_.find(id); it != textures_.end() && it->second->GetType() == ResourceType::Texture) {
      std::shared_ptr<Surface> s;
      Check(static_cast<Texture*>(it->second.get())->GetSurfaceLevel(0, &s));
      // If the device could not give the level, Check has already printed the reason and s is
      // empty; control then falls through to Fail, because the step cannot go on without a
      // surface.
      if (s) return s;
    }
    Fail("no surface \"" + id + "\"");
  }
  // Ids are looked up by sort, so a texture and a vertex buffer may share one. NewId does not look
  // for an earlier use of the id.
  std::string NewId() const {
    const std::string id = Str("id");
    if (id.empty() || id == "BACKBUFFER" || id == "DEPTH") Fail("bad id \"" + id + "\"");
    return id;
  }

  void Step() {
    // Maps each op to a handler without parameters, since the arguments are read through step_.
    // The map is built once and shared by all steps. A new op needs both a handler and an entry
    // here; without the entry it is refused as unknown. Names are case-sensitive.
    static const std::map<std::string, void (Runner::*)()> ops = {
        {"SetRenderState", &Runner::SetRenderState},
        {"SetTextureStageState", &Runner::SetTextureStageState},
        {"CreateTexture", &Runner::CreateTexture},
        {"CreateCubeTexture", &Runner::CreateCubeTexture},
        {"CreateVertexBuffer", &Runner::CreateVertexBuffer},
        {"CreateIndexBuffer", &Runner::CreateIndexBuffer},
        {"SetStreamSource", &Runner::SetStreamSource},
        {"SetIndices", &Runner::SetIndices},
        {"DrawPrimitive", &Runner::DrawPrimitive},
        {"DrawIndexedPrimitive", &Runner::DrawIndexedPrimitive},
        {"SetClipPlane", &Runner::SetClipPlane},
        {"SetTexture", &Runner::SetTexture},
        {"SetTransform", &Runner::SetTransform},
        {"SetLight", &Runner::SetLight},
        {"LightEnable", &Runner::LightEnable},
        {"SetMaterial", &Runner::SetMaterial},
        {"SetViewport", &Runner::SetViewport},
        {"Clear", &Runner::Clear},
        {"BeginScene", &Runner::BeginScene},
        {"EndScene", &Runner::EndScene},
        {"SetVertexShader", &Runner::SetVertexShader},
        {"CreateVertexShader", &Runner::CreateVertexShader},
        {"DeleteVertexShader", &Runner::DeleteVertexShader},
        {"SetVertexShaderConstant", &Runner::SetVertexShaderConstant},
        {"SetPixelShader", &Runner::SetPixelShader},
        {"CreatePixelShader", &Runner::CreatePixelShader},
        {"DeletePixelShader", &Runner::DeletePixelShader},
        {"SetPixelShaderConstant", &Runner::SetPixelShaderConstant},
        {"DrawPrimitiveUP", &Runner::DrawPrimitiveUP},
        {"DrawIndexedPrimitiveUP", &Runner::DrawIndexedPrimitiveUP},
        {"CreateRenderTarget", &Runner::CreateRenderTarget},
        {"CreateDepthStencilSurface", &Runner::CreateDepthStencilSurface},
        {"SetRenderTarget", &Runner::SetRenderTarget},
        {"BeginStateBlock", &Runner::BeginStateBlock},
        {"EndStateBlock", &Runner::EndStateBlock},
        {"ApplyStateBlock", &Runner::ApplyStateBlock},
        {"CaptureStateBlock", &Runner::CaptureStateBlock},
        {"CreateStateBlock", &Runner::CreateStateBlock},
        {"DeleteStateBlock", &Runner::DeleteStateBlock},
        {"Present", &Runner::Present},
        {"probe", &Runner::Probe},
    };
    auto it = ops.find(op_);
    if (it == ops.end()) Fail("unknown op \"" + op_ + "\"");
    (this->*(it->second))();
  }

  // The state's name supplies both the id and the way to read "value". With "SRCBLEND" and "ONE",
  // the map gives id 19 and K::Blend, and Value then finds BLEND_ONE in the blend table.
  void SetRenderState() {
    const std::string name = Str("state");
    const auto info = RenderStateByName(name);
    if (!info) Fail("unknown render state \"" + name + "\"");
    Check(device_.SetRenderState(static_cast<RenderState>(info->id), Value("value", info->kind)));
  }

  void SetTextureStageState() {
    const uint32_t stage = U32("stage");
    const std::string name = Str("state");
    const auto info = TextureStageStateByName(name);
    if (!info) Fail("unknown texture-stage state \"" + name + "\"");
    // The stage number is not checked here but left to the device, whose refusal would show up
    // through Check. A K::Float state such as MIPMAPLODBIAS arrives as float bits: -0.5 is sent as
    // 0xBF000000.
    Check(device_.SetTextureStageState(stage, static_cast<TextureStageState>(info->id), Value("value", info->kind)));
  }

  // Creates the texture, stores it under its id and optionally fills its levels. The creation
  // arguments are read before the device call, so a scenario fault among them leaves nothing
  // created.
  void CreateTexture() {
    const std::string id = NewId();
    const uint32_t width = U32("width"), height = U32("height");
    const uint32_t levels = U32("levels", 1);
    const uint32_t usage = Value("usage", K::Usage, 0);
    const Format format = static_cast<Format>(Value("format", K::Format));
    // Direct3D does not allow render targets or depth textures in the managed pool, so the default
    // depends on the usage. A pool named in the step overrides this choice.
    const Pool pool = static_cast<Pool>(Value("pool", K::Pool, (usage & (USAGE_RENDERTARGET | USAGE_DEPTHSTENCIL))
                                                                    ? static_cast<uint32_t>(Pool::Default)
                                                                    : static_cast<uint32_t>(Pool::Managed)));
    std::shared_ptr<Texture> texture;
    const Result r = device_.CreateTexture(width, height, levels, usage, format, pool, &texture);
    Check(r);
    // A failed creation has been printed by Check and leaves the id unregistered. A later step
    // that needs the texture then stops with "no texture".
    if (r < 0 || !texture) return;
    textures_[id] = texture;
    if (Has("texels"))
      FillLevels((*step_)["texels"], "", texture->GetLevelCount(), [&](uint32_t level, LockedRect* lr) {
        SurfaceDesc d;
        texture->GetLevelDesc(level, &d);
        // The callback locks one level and returns its description with a function that unlocks
        // it, which lets FillLevels serve both flat and cube textures. After a failed lock the
        // description is an empty one, and FillLevels goes by lr.bits to decide whether to write.
        const Result lock = texture->LockRect(level, lr, nullptr, 0);
        Check(lock);
        return std::make_pair(lock >= 0 ? d : SurfaceDesc{}, [&texture, level] { return texture->UnlockRect(level); });
      });
  }

  // Cube faces by name, each with texels like CreateTexture's.
  void CreateCubeTexture() {
    const std::string id = NewId();
    // Cube faces are square, so one edge length stands for both width and height, and all six
    // faces share the level count.
    const uint32_t edge = U32("edge"), levels = U32("levels", 1);
    const uint32_t usage = Value("usage", K::Usage, 0);
    const Format format = static_cast<Format>(Value("format", K::Format));
    const Pool pool = static_cast<Pool>(Value("pool", K::Pool, (usage & USAGE_RENDERTARGET)
                                                                    ? static_cast<uint32_t>(Pool::Default)
                                                                    : static_cast<uint32_t>(Pool::Managed)));
    std::shared_ptr<CubeTexture> cube;
    const Result r = device_.CreateCubeTexture(edge, levels, usage, format, pool, &cube);
    Check(r);
    if (r < 0 || !cube) return;
    textures_[id] = cube;
    if (!Has("faces")) return;
    const json& faces = (*step_)["faces"];
    if (!faces.is_object()) Fail("\"faces\" must be an object of face names");
    // A name's position in this array is cast to CubeFace, so the order must match the enum:
    // "NEGATIVEY" is found at 3 and becomes face 3. Reordering the names would put texels on the
    // wrong faces.
    static const char* const kFaces[6] = {"POSITIVEX", "NEGATIVEX", "POSITIVEY", "NEGATIVEY", "POSITIVEZ", "NEGATIVEZ"};
    // Faces may be given in part; those not listed are not written. Each listed face is filled
    // with its own set of levels.
    for (const auto& [name, texels] : faces.items()) {
      int face = -1;
      for (int f = 0; f < 6; ++f)
        if (name == kFaces[f]) face = f;
      if (face < 0) Fail("unknown cube face \"" + name + "\"");
      const CubeFace cf = static_cast<CubeFace>(face);
      // Differs from the flat texture's callback only in that the face goes into both lock and
      // unlock. The face and level are captured by value in the inner function, which is called
      // after this one has returned.
      FillLevels(texels, "face " + name + ": ", cube->GetLevelCount(), [&](uint32_t level, LockedRect* lr) {
        SurfaceDesc d;
        cube->GetLevelDesc(level, &d);
        const Result lock = cube->LockRect(cf, level, lr, nullptr, 0);
        Check(lock);
        return std::make_pair(lock >= 0 ? d : SurfaceDesc{},
                              [&cube, cf, level] { return cube->UnlockRect(cf, level); });
      });
    }
  }

  // texels: one level's texels (level 0), or an array of them, level 0 first. Faults are
  // reported after the prefix where.
  template <typename LockLevel>
  void FillLevels(const json& texels, const std::string& where, uint32_t levelCount, LockLevel lock) {
    if (!texels.is_array()) Fail(where + "\"texels\" must be an array");
    // The first element settles which form was used: [1, 2, 3, 4] is level 0 alone, while [[1, 2,
    // 3, 4], [5]] is two levels. An empty array counts as the single form and is left to
    // WriteTexels's length check.
    const bool perLevel = !texels.empty() && texels[0].is_array();
    // Too many levels is a fault, but fewer are allowed, and the remaining ones stay unwritten.
    if (perLevel && texels.size() > levelCount)
      Fail(where + "\"texels\" gives " + std::to_string(texels.size()) + " levels; the texture has " +
           std::to_string(levelCount));
    const size_t count = perLevel ? texels.size() : 1;
    for (size_t level = 0; level < count; ++level) {
      LockedRect lr;
      auto [desc, unlock] = lock(static_cast<uint32_t>(level), &lr);
      // Without memory to write to, the lock has failed and has been reported, so there is nothing
      // to unlock and the remaining levels are skipped.
      if (!lr.bits) return;
      const std::string ok = WriteTexels(desc, perLevel ? texels[level] : texels, lr);
      // The unlock comes before the message is examined, because Fail throws: raising the returned
      // message first would leave the level locked.
      Check(unlock());
      if (!ok.empty()) Fail(where + (perLevel ? "level " + std::to_string(level) + ": " : std::string()) + ok);
    }
  }

  // One level from texels: one ARGB number a pixel, or bytes for V8U8, L8 and A8L8. Returns
  // what is wrong with them, empty when they were written.
  std::string WriteTexels(const SurfaceDesc& d, const json& texels, const LockedRect& lr) const {
    const Format f = d.format;
    const uint32_t w = d.width, h = d.height;
    // These formats take raw bytes, as they hold offsets or luminance rather than an ARGB colour.
    // A 2 x 2 A8L8 level needs 2 * 2 * 2 = 8 bytes, while a 2 x 2 A8R8G8B8 level needs 4 numbers.
    const bool bytes = f == Format::V8U8 || f == Format::L8 || f == Format::A8L8;
    const uint32_t perPixel = bytes ? BytesPerPixel(f) : 1;
    // The product is computed in size_t so that large dimensions do not overflow 32 bits and match
    // a short array by accident.
    if (!texels.is_array() || texels.size() != static_cast<size_t>(w) * h * perPixel)
      return "\"texels\" must be an array of " + std::to_string(static_cast<size_t>(w) * h * perPixel) +
             (bytes ? " bytes" : " ARGB numbers");
    if (!bytes && BytesPerPixel(f) == 0) return "texels cannot be given for a compressed or unknown format";
    // The texels are converted and range-checked in full before the first byte is stored, so a bad
    // one does not leave the level half written.
    std::vector<uint32_t> values;
    for (const json& t : texels) {
      const uint32_t v = U32(t, "a texel");
      if (bytes && v > 255) return "a texel byte must be 0 to 255";
      values.push_back(v);
    }
    auto* dst = static_cast<uint8_t*>(lr.bits);
    if (bytes) {
      // Source rows are packed but rows in the locked memory are lr.pitch bytes apart, and that
      // can be more. With a 3-byte row and a pitch of 4, the second row is read from value 3 and
      // written from byte 4.
      const size_t row = static_cast<size_t>(w) * perPixel;
      for (uint32_t y = 0; y < h; ++y)
        for (size_t i = 0; i < row; ++i)
          dst[static_cast<size_t>(y) * static_cast<size_t>(lr.pitch) + i] = static_cast<uint8_t>(values[y * row + i]);
    } else if (!EncodeFromArgb(f, values.data(), w, h, dst, static_cast<uint32_t>(lr.pitch))) {
      return "texels cannot be written in this format";
    }
    return {};
  }

  void SetTexture() {
    const uint32_t stage = U32("stage");
    // An absent "texture" passes null, which clears the stage. The raw pointer stays valid after
    // the temporary is gone because textures_ holds its own share.
    Check(device_.SetTexture(stage, TextureArg("texture").get()));
  }

  void SetTransform() {
    const auto state = static_cast<TransformState>(Value("state", K::Transform));
    Mat4 m;
    if (Has("matrix")) {
      const std::vector<float> f = Floats((*step_)["matrix"], "\"matrix\"", 16, 16);
      // The 16 numbers are given row by row: number 12, counted from 0, lands in m[3][0], which is
      // the x translation in Direct3D's row-vector convention.
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m.m[r][c] = f[static_cast<size_t>(r * 4 + c)];
    }
    Check(device_.SetTransform(state, m));
  }

  // Only "type" and "index" are required. Missing numbers become 0, so a scenario has to state the
  // range and attenuation it wants. The angles go to the device unconverted, and Direct3D takes
  // them in radians.
  void SetLight() {
    Light l;
    l.type = static_cast<LightType>(Value("type", K::LightType));
    l.diffuse = Colour("diffuse");
    l.specular = Colour("specular");
    l.ambient = Colour("ambient");
    l.position = Vector("position");
    l.direction = Vector("direction");
    l.range = static_cast<float>(Num("range", 0));
    l.falloff = static_cast<float>(Num("falloff", 0));
    l.attenuation0 = static_cast<float>(Num("attenuation0", 0));
    l.attenuation1 = static_cast<float>(Num("attenuation1", 0));
    l.attenuation2 = static_cast<float>(Num("attenuation2", 0));
    l.theta = static_cast<float>(Num("theta", 0));
    l.phi = static_cast<float>(Num("phi", 0));
    Check(device_.SetLight(U32("index"), l));
  }

  void LightEnable() {
    // The conditional yields a temporary copy in either case, and binding it to a const reference
    // keeps it alive to the end of the function. Leaving out "enable" means true.
    const json& e = Has("enable") ? (*step_)["enable"] : json(true);
    Check(device_.LightEnable(U32("index"), Value(e, K::Bool, "\"enable\"") != 0));
  }

  void SetMaterial() {
    Material m;
    m.diffuse = Colour("diffuse");
    m.ambient = Colour("ambient");
    m.specular = Colour("specular");
    m.emissive = Colour("emissive");
    m.power = static_cast<float>(Num("power", 0));
    Check(device_.SetMaterial(m));
  }

  // The size is required while the origin defaults to 0, 0 and the depth range to 0 to 1, the full
  // range.
  void SetViewport() {
    Viewport v;
    v.x = U32("x", 0);
    v.y = U32("y", 0);
    v.width = U32("width");
    v.height = U32("height");
    v.minZ = static_cast<float>(Num("minZ", 0));
    v.maxZ = static_cast<float>(Num("maxZ", 1));
    Check(device_.SetViewport(v));
  }

  void Clear() {
    std::vector<Rect> rects;
    if (Has("rects")) {
      const json& list = (*step_)["rects"];
      if (!list.is_array()) Fail("\"rects\" must be an array of [x1, y1, x2, y2]");
      for (const json& r : list) {
        // Corners are read as floats and cut to whole pixels towards zero, so 10.7 becomes 10. The
        // third and fourth numbers are the far corner, not a width and height.
        const std::vector<float> f = Floats(r, "a rect", 4, 4);
        rects.push_back({static_cast<int32_t>(f[0]), static_cast<int32_t>(f[1]), static_cast<int32_t>(f[2]),
                         static_cast<int32_t>(f[3])});
      }
    }
    // No rectangles, or an empty list, is passed as a count of 0 with a null pointer, Direct3D's
    // form for clearing without a rectangle list. By default only the colour target is cleared, to
    // 0; depth 1 and stencil 0 matter only if their flags are named.
    Check(device_.Clear(static_cast<uint32_t>(rects.size()), rects.empty() ? nullptr : rects.data(),
                        Value("flags", K::ClearFlags, CLEAR_TARGET), Value("color", K::Color, 0),
                        static_cast<float>(Num("z", 1)), U32("stencil", 0)));
  }

  void BeginScene() { Check(device_.BeginScene()); }
  void EndScene() { Check(device_.EndScene()); }
  void Present() { Check(device_.Present()); }

  // In Direct3D 8 one call takes either a vertex format or a shader handle. "fvf" wins over
  // "shader", and the raw "handle" is required only when both are absent.
  void SetVertexShader() {
    if (Has("fvf"))
      Check(device_.SetVertexShader(Value("fvf", K::Fvf)));
    else if (Has("shader"))
      Check(device_.SetVertexShader(Shader()));
    else
      Check(device_.SetVertexShader(U32("handle")));
  }

  // Tokens may be numbers or strings such as "0xFFFE0101", because U32 reads them. An empty list
  // is let through and left to the device to judge.
  std::vector<uint32_t> Tokens(const char* key) const {
    const json& list = Arg(key);
    if (!list.is_array()) Fail(std::string("\"") + key + "\" must be an array of token numbers");
    std::vector<uint32_t> out;
    for (const json& t : list) out.push_back(U32(t, std::string("a token of \"") + key + "\""));
    return out;
  }
  // A shader function from "text" (assembly) or "function" (token numbers).
  std::vector<uint32_t> Function() const {
    // "text" takes precedence; "function" is required only when there is no text.
    if (!Has("text")) return Tokens("function");
    const json& t = Arg("text");
    std::string text;
    if (t.is_string()) {
      text = t.get<std::string>();
    } else if (t.is_array()) {
      // Each element gets a newline so that instructions on separate lines stay separate. Joined
      // directly, the end of one would run into the start of the next.
      for (const json& line : t) {
        if (!line.is_string()) Fail("\"text\" must be a string or an array of lines");
        text += line.get<std::string>() + "\n";
      }
    } else {
      Fail("\"text\" must be a string or an array of lines");
    }
    std::vector<uint32_t> tokens;
    std::string error;
    // An assembly error is a fault of the scenario and stops the run, whereas a shader the device
    // itself refuses is only reported by Check.
    if (!AssembleShader(text, &tokens, &error)) Fail("shader text: " + error);
    return tokens;
  }
  uint32_t Shader() const {
    const std::string id = Str("shader");
    auto it = shaders_.find(id);
    if (it == shaders_.end()) Fail("no vertex shader \"" + id + "\"");
    return it->second;
  }
  // A vertex shader from declaration and function token numbers.
  void CreateVertexShader() {
    const std::string id = NewId();
    // The two sizes passed to the device below are counts of 32-bit tokens, not bytes.
    const std::vector<uint32_t> declaration = Tokens("declaration"), function = Function();
    uint32_t handle = 0;
    const Result r = device_.CreateVertexShader(declaration.data(), declaration.size(), function.data(),
                                                function.size(), U32("usage", 0), &handle);
    Check(r);
    // The id is tied to a handle only on success, so handles in shaders_ come from creations that
    // worked.
    if (r >= 0) shaders_[id] = handle;
  }
  // The lookup comes first, so an unknown id fails before the device is called. The id is dropped
  // whatever the device answers and can then no longer be used in a SetVertexShader step.
  void DeleteVertexShader() {
    const uint32_t handle = Shader();
    Check(device_.DeleteVertexShader(handle));
    shaders_.erase(Str("shader"));
  }
  // Registers of four floats from "register".
  std::vector<float> Constants() const {
    const json& list = Arg("values");
    // A register is four floats, so 8 values fill 2 registers, while 6 values are refused rather
    // than padded.
    if (!list.is_array() || list.empty() || list.size() % 4 != 0)
      Fail("\"values\" must be an array of numbers, four a register");
    // The list's own length serves as both limits, so the length test inside Floats cannot fail
    // here and only the check of each number remains.
    return Floats(list, "\"values\"", list.size(), list.size());
  }
  void SetVertexShaderConstant() {
    const std::vector<float> c = Constants();
    // The device takes a count of registers, hence the division: 8 floats from "register" 4 set
    // registers 4 and 5.
    Check(device_.SetVertexShaderConstant(U32("register"), c.data(), static_cast<uint32_t>(c.size() / 4)));
  }
  void SetPixelShaderConstant() {
    const std::vector<float> c = Constants();
    Check(device_.SetPixelShaderConstant(U32("register"), c.data(), static_cast<uint32_t>(c.size() / 4)));
  }
  // Pixel shaders have a map of their own, so the same id may name a vertex shader and a pixel
  // shader side by side.
  uint32_t PixelShader() const {
    const std::string id = Str("shader");
    auto it = pixelShaders_.find(id);
    if (it == pixelShaders_.end()) Fail("no pixel shader \"" + id + "\"");
    return it->second;
  }
  void CreatePixelShader() {
    const std::string id = NewId();
    const std::vector<uint32_t> function = Function();
    uint32_t handle = 0;
    const Result r = device_.CreatePixelShader(function.data(), function.size(), &handle);
    Check(r);
    if (r >= 0) pixelShaders_[id] = handle;
  }
  void DeletePixelShader() {
    const uint32_t handle = PixelShader();
    Check(device_.DeletePixelShader(handle));
    pixelShaders_.erase(Str("shader"));
  }
  // With "shader" the id is resolved to its handle; otherwise the raw "handle" is required. In
  // Direct3D 8, handle 0 goes back to the texture stage states.
  void SetPixelShader() { Check(device_.SetPixelShader(Has("shader") ? PixelShader() : U32("handle"))); }

  // Vertices for a vertex shader: each value one 32-bit word, numbers as floats and strings
  // as numbers (packed colours); the stride is the length of the first vertex.
  std::vector<uint8_t> ShaderVertices(uint32_t* count, uint32_t* stride) const {
    const json& list = Arg("vertices");
    if (!list.is_array() || list.empty() || !list[0].is_array() || list[0].empty())
      Fail("\"vertices\" must be a non-empty array of arrays");
    // The first vertex sets the length that the others must have, because a shader's input has no
    // layout here to check against. Four values a vertex give a stride of 16 bytes.
    const size_t words = list[0].size();
    std::vector<uint8_t> out;
    for (size_t v = 0; v < list.size(); ++v) {
      const json& vertex = list[v];
      const std::string what = "vertex " + std::to_string(v);
      if (!vertex.is_array() || vertex.size() != words)
        Fail(what + " must be an array of " + std::to_string(words) + " values");
      for (const json& x : vertex) {
        // The JSON type decides the encoding: the number 1 is stored as 0x3F800000, its float
        // bits, and the string "1" as 0x00000001. Packed colours must therefore be written as
        // strings here.
        const uint32_t bits = x.is_string() ? U32(x, what) : FloatBits(static_cast<float>(Num(x, what)));
        const uint8_t* b = reinterpret_cast<const uint8_t*>(&bits);
        out.insert(out.end(), b, b + 4);
      }
    }
    *count = static_cast<uint32_t>(list.size());
    *stride = static_cast<uint32_t>(words * 4);
    return out;
  }

  // Packs the vertices (arrays of numbers in the format's order; colours as ARGB numbers).
  std::vector<uint8_t> Vertices(uint32_t fvf, uint32_t* count) const {
    // VertexSize is the authority on the stride, and 0 from it marks a format that cannot be used.
    const uint32_t stride = VertexSize(fvf);
    if (stride == 0) Fail("invalid vertex format");
    std::vector<char> layout;  // 'f' a float, 'd' a dword
    const uint32_t pos = fvf & FVF_POSITION_MASK;
    const int posFloats = pos == FVF_XYZRHW ? 4 : pos == FVF_XYZ ? 3 : pos ? 3 + static_cast<int>(pos - FVF_XYZ) / 2 : 0;
    for (int i = 0; i < posFloats; ++i)
      layout.push_back(i == posFloats - 1 && pos > FVF_XYZRHW && (fvf & FVF_LASTBETA_UBYTE4) ? 'd' : 'f');
    // From here the fields are added in Direct3D's fixed order for vertex formats: normal, point
    // size, diffuse, specular, then texture sets. The order of the words in a scenario's "fvf" has
    // no influence, and changing the order of these lines would shift every later field.
    if (fvf & FVF_NORMAL) layout.insert(layout.end(), 3, 'f');
    if (fvf & FVF_PSIZE) layout.push_back('f');
    if (fvf & FVF_DIFFUSE) layout.push_back('d');
    if (fvf & FVF_SPECULAR) layout.push_back('d');
    const uint32_t sets = (fvf & FVF_TEXCOUNT_MASK) >> FVF_TEXCOUNT_SHIFT;
    for (uint32_t s = 0; s < sets; ++s) {
      // Each set has two bits for its size, so set 1 is found 2 bits above set 0. A code that is
      // not one of the formats 1, 3 or 4 means two floats, which is what a plain TEX1 gives.
      const uint32_t code = (fvf >> (FVF_TEXCOORDSIZE_SHIFT + 2 * s)) & 3;
      const size_t n = code == FVF_TEXTUREFORMAT1 ? 1 : code == FVF_TEXTUREFORMAT3 ? 3 : code == FVF_TEXTUREFORMAT4 ? 4 : 2;
      layout.insert(layout.end(), n, 'f');
    }
    // The bytes are packed by this layout but drawn with VertexSize's stride, so the two must
    // agree. For XYZ|DIFFUSE|TEX1 the layout has 3 + 1 + 2 = 6 words, which makes 24 bytes.
    if (layout.size() * 4 != stride) Fail("unsupported vertex format");
    const json& list = Arg("vertices");
    if (!list.is_array() || list.empty()) Fail("\"vertices\" must be a non-empty array");
    std::vector<uint8_t> out;
    for (size_t v = 0; v < list.size(); ++v) {
      const json& vertex = list[v];
      const std::string what = "vertex " + std::to_string(v);
      if (!vertex.is_array() || vertex.size() != layout.size())
        Fail(what + " must be an array of " + std::to_string(layout.size()) + " values");
      for (size_t i = 0; i < layout.size(); ++i) {
        // The layout, not the JSON type, chooses the encoding here: a 'd' word takes a whole
        // number such as 4294901760 or the string "0xFFFF0000", while an 'f' word must be a JSON
        // number.
        uint32_t bits = layout[i] == 'f' ? FloatBits(static_cast<float>(Num(vertex[i], what)))
                                         : U32(vertex[i], what + " colour");
        const uint8_t* b = reinterpret_cast<const uint8_t*>(&bits);
        out.insert(out.end(), b, b + 4);
      }
    }
    *count = static_cast<uint32_t>(list.size());
    return out;
  }

  // Works out how many primitives n vertices or indices make, as the default for "count". Six give
  // 2 triangles as a list but 4 as a strip; a remainder is ignored, so 7 also give 2 in a list.
  // The tests on n keep the unsigned subtraction from wrapping for short input.
  static uint32_t Primitives(PrimitiveType type, uint32_t n) {
    switch (type) {
      case PrimitiveType::PointList: return n;
      case PrimitiveType::LineList: return n / 2;
      case PrimitiveType::LineStrip: return n > 0 ? n - 1 : 0;
      case PrimitiveType::TriangleList: return n / 3;
      case PrimitiveType::TriangleStrip:
      case PrimitiveType::TriangleFan: return n > 1 ? n - 2 : 0;
    }
    // Reached when type was cast from a number that is no PrimitiveType, which the scenario can do
    // by giving "primitive" as a number.
    return 0;
  }

  // Giving "fvf" in a draw step also sets it on the device, where it stays for later steps.
  // Without it, the value last set decides how the vertices are packed.
  uint32_t DrawFvf() {
    uint32_t fvf = 0;
    if (Has("fvf")) {
      fvf = Value("fvf", K::Fvf);
      Check(device_.SetVertexShader(fvf));
    } else {
      device_.GetVertexShader(&fvf);
    }
    return fvf;
  }

  std::vector<uint8_t> DrawVertices(uint32_t* count, uint32_t* stride) {
    const uint32_t fvf = DrawFvf();
    // The value read back may be a vertex format or a shader handle, and this bit tells them
    // apart. A handle says nothing about field layout, so the vertices are packed word by word
    // instead.
    if (fvf & FVF_RESERVED0) return ShaderVertices(count, stride);
    *stride = VertexSize(fvf);
    return Vertices(fvf, count);
  }

  void DrawPrimitiveUP() {
    const auto type = static_cast<PrimitiveType>(Value("primitive", K::Primitive));
    uint32_t n = 0, stride = 0;
    // Must run before the draw call: it may set the vertex format on the device, and it supplies
    // the n from which the default count is worked out.
    const std::vector<uint8_t> v = DrawVertices(&n, &stride);
    Check(device_.DrawPrimitiveUP(type, U32("count", Primitives(type, n)), v.data(), stride));
  }

  void DrawIndexedPrimitiveUP() {
    const auto type = static_cast<PrimitiveType>(Value("primitive", K::Primitive));
    uint32_t n = 0, stride = 0;
    const std::vector<uint8_t> v = DrawVertices(&n, &stride);
    const Format indexFormat = static_cast<Format>(Value("indexFormat", K::Format, static_cast<uint32_t>(FMT_INDEX16)));
    const json& list = Arg("indices");
    if (!list.is_array() || list.empty()) Fail("\"indices\" must be a non-empty array");
    std::vector<uint16_t> i16;
    std::vector<uint32_t> i32;
    for (const json& i : list) {
      const uint32_t x = U32(i, "an index");
      // Checked before the narrowing below, which would turn 65536 into 0. For INDEX32 the
      // narrowed copy is also filled but not used.
      if (indexFormat == FMT_INDEX16 && x > 0xFFFF) Fail("an index does not fit INDEX16");
      i16.push_back(static_cast<uint16_t>(x));
      i32.push_back(x);
    }
    // Points into a local vector, so it is good only until this function returns. The cast gives
    // both branches of the conditional a common pointer type.
    const void* indices = indexFormat == FMT_INDEX16 ? static_cast<const void*>(i16.data()) : i32.data();
    // With indices, the primitives follow from the number of indices and not of vertices: 4
    // vertices and 6 indices make 2 triangles of a list.
    const uint32_t count = U32("count", Primitives(type, static_cast<uint32_t>(list.size())));
    Check(device_.DrawIndexedPrimitiveUP(type, U32("minIndex", 0), U32("numVertices", n), count, indices, indexFormat,
                                         v.data(), stride));
  }

  // Unlike DrawVertices, this does not consult or change the device's current shader, so a
  // buffer's content depends on its own step alone. A missing or zero "fvf" marks a buffer meant
  // for a vertex shader.
  std::vector<uint8_t> BufferVertices(uint32_t* count, uint32_t* stride) const {
    const uint32_t fvf = Value("fvf", K::Fvf, 0);
    if (fvf == 0) return ShaderVertices(count, stride);
    *stride = VertexSize(fvf);
    return Vertices(fvf, count);
  }

  void CreateVertexBuffer() {
    const std::string id = NewId();
    uint32_t n = 0, stride = 0;
    const std::vector<uint8_t> v = BufferVertices(&n, &stride);
    std::unique_ptr<VertexBuffer> b;
    const Result r = device_.CreateVertexBuffer(
        static_cast<uint32_t>(v.size()), Value("usage", K::Usage, 0), Value("fvf", K::Fvf, 0),
        static_cast<Pool>(Value("pool", K::Pool, static_cast<uint32_t>(Pool::Managed))), &b);
    Check(r);
    if (r < 0 || !b) return;
    uint8_t* data = nullptr;
    Check(b->Lock(0, 0, &data, 0));
    // If the lock failed, the error has been printed and the copy is skipped, but the buffer is
    // still registered below. The buffer was created with exactly v.size() bytes, so the copy
    // fits.
    if (data) {
      std::memcpy(data, v.data(), v.size());
      Check(b->Unlock());
    }
    // The stride is stored with the buffer because SetStreamSource uses it as its default, which
    // spares the scenario from repeating it.
    vertexBuffers_[id] = {std::move(b), stride};
  }

  void CreateIndexBuffer() {
    const std::string id = NewId();
    const Format format = static_cast<Format>(Value("format", K::Format, static_cast<uint32_t>(FMT_INDEX16)));
    // K::Format knows many formats, and a number can stand for others, so this restricts it to the
    // two that an index buffer can have.
    if (format != FMT_INDEX16 && format != FMT_INDEX32) Fail("\"format\" must be INDEX16 or INDEX32");
    const json& list = Arg("indices");
    if (!list.is_array() || list.empty()) Fail("\"indices\" must be a non-empty array");
    std::vector<uint8_t> bytes;
    for (const json& i : list) {
      const uint32_t x = U32(i, "an index");
      if (format == FMT_INDEX16 && x > 0xFFFF) Fail("an index does not fit INDEX16");
      const uint8_t* b = reinterpret_cast<const uint8_t*>(&x);
      // For INDEX16 only the first two bytes of the 32-bit number are copied, which hold its low
      // half on a little-endian machine: 0x1234 is stored as 34 12.
      bytes.insert(bytes.end(), b, b + (format == FMT_INDEX16 ? 2 : 4));
    }
    std::unique_ptr<IndexBuffer> b;
    const Result r =
        device_.CreateIndexBuffer(static_cast<uint32_t>(bytes.size()), Value("usage", K::Usage, 0), format,
                                  static_cast<Pool>(Value("pool", K::Pool, static_cast<uint32_t>(Pool::Managed))), &b);
    Check(r);
    if (r < 0 || !b) return;
    uint8_t* data = nullptr;
    Check(b->Lock(0, 0, &data, 0));
    if (data) {
      std::memcpy(data, bytes.data(), bytes.size());
      Check(b->Unlock());
    }
    indexBuffers_[id] = std::move(b);
  }

  void SetStreamSource() {
    const uint32_t stream = U32("stream", 0);
    // Leaving out "buffer" unbinds the stream, whereas an id that does not exist is a fault.
    if (!Has("buffer")) {
      Check(device_.SetStreamSource(stream, nullptr, U32("stride", 0)));
      return;
    }
    const std::string id = Str("buffer");
    auto it = vertexBuffers_.find(id);
    if (it == vertexBuffers_.end()) Fail("no vertex buffer \"" + id + "\"");
    // The default is the stride the vertices were packed with. The device receives a raw pointer
    // while vertexBuffers_ keeps ownership, which is why the destructor unbinds the streams.
    Check(device_.SetStreamSource(stream, it->second.buffer.get(), U32("stride", it->second.stride)));
  }

  void SetIndices() {
    IndexBuffer* b = nullptr;
    if (Has("buffer")) {
      const std::string id = Str("buffer");
      auto it = indexBuffers_.find(id);
      if (it == indexBuffers_.end()) Fail("no index buffer \"" + id + "\"");
      b = it->second.get();
    }
    // In Direct3D 8 the base vertex belongs to this call and not to the draw: it is added to each
    // index, so index 2 with a base of 4 fetches vertex 6.
    Check(device_.SetIndices(b, U32("baseVertex", 0)));
  }

  void DrawPrimitive() {
    const auto type = static_cast<PrimitiveType>(Value("primitive", K::Primitive));
    // "count" is required, as the step itself carries no vertex list from which to derive it.
    Check(device_.DrawPrimitive(type, U32("start", 0), U32("count")));
  }

  void DrawIndexedPrimitive() {
    const auto type = static_cast<PrimitiveType>(Value("primitive", K::Primitive));
    Check(
        device_.DrawIndexedPrimitive(type, U32("minIndex", 0), U32("numVertices"), U32("startIndex", 0), U32("count")));
  }

  void SetClipPlane() {
    // The four numbers are the plane's coefficients a, b, c and d.
    const std::vector<float> p = Floats(Arg("plane"), "\"plane\"", 4, 4);
    Check(device_.SetClipPlane(U32("index"), p.data()));
  }

  void CreateRenderTarget() {
    const std::string id = NewId();
    const uint32_t width = U32("width"), height = U32("height");
    const Format format = static_cast<Format>(Value("format", K::Format, static_cast<uint32_t>(Format::A8R8G8B8)));
    // ReadPixels gets at a surface by locking it, so targets are lockable unless the step says
    // otherwise. Going through Value allows false, 0 and "FALSE" alike.
    const bool lockable = Value(Has("lockable") ? (*step_)["lockable"] : json(true), K::Bool, "\"lockable\"") != 0;
    std::shared_ptr<Surface> s;
    const Result r = device_.CreateRenderTarget(width, height, format, U32("multiSample", 0), lockable, &s);
    Check(r);
    if (r >= 0 && s) surfaces_[id] = s;
  }

  void CreateDepthStencilSurface() {
    const std::string id = NewId();
    const uint32_t width = U32("width"), height = U32("height");
    // The default matches the depth surface that Main asks the device to create.
    const Format format = static_cast<Format>(Value("format", K::Format, static_cast<uint32_t>(Format::D24S8)));
    std::shared_ptr<Surface> s;
    const Result r = device_.CreateDepthStencilSurface(width, height, format, U32("multiSample", 0), &s);
    Check(r);
    if (r >= 0 && s) surfaces_[id] = s;
  }

  void SetRenderTarget() {
    // These locals hold a share of each surface during the call, which matters for a texture's
    // level, fetched by SurfaceArg just for this. An absent key passes null; in Direct3D 8 a null
    // target keeps the current colour surface and a null depth detaches the depth surface.
    std::shared_ptr<Surface> color, depth;
    if (Has("target")) color = SurfaceArg("target");
    if (Has("depth")) depth = SurfaceArg("depth");
    Check(device_.SetRenderTarget(color.get(), depth.get()));
  }

  // Finds the handle by "id", the same key under which EndStateBlock and CreateStateBlock store
  // it.
  uint32_t Block() const {
    const std::string id = Str("id");
    auto it = blocks_.find(id);
    if (it == blocks_.end()) Fail("no state block \"" + id + "\"");
    return it->second;
  }
  void BeginStateBlock() { Check(device_.BeginStateBlock()); }
  void EndStateBlock() {
    // The id belongs to the step that ends the recording, because the device gives out the handle
    // only then. A bad id fails before the device call, so the recording is still open at that
    // point.
    const std::string id = NewId();
    uint32_t handle = 0;
    const Result r = device_.EndStateBlock(&handle);
    Check(r);
    if (r >= 0) blocks_[id] = handle;
  }
  void CreateStateBlock() {
    const std::string id = NewId();
    uint32_t handle = 0;
    const Result r = device_.CreateStateBlock(static_cast<StateBlockType>(Value("type", K::StateBlockType)), &handle);
    Check(r);
    if (r >= 0) blocks_[id] = handle;
  }
  void ApplyStateBlock() { Check(device_.ApplyStateBlock(Block())); }
  void CaptureStateBlock() { Check(device_.CaptureStateBlock(Block())); }
  void DeleteStateBlock() {
    Check(device_.DeleteStateBlock(Block()));
    blocks_.erase(Str("id"));
  }

  // Prints x y AARRGGBB for each point of the current render target (or "target").
  void Probe() {
    std::shared_ptr<Surface> s;
    if (Has("target"))
      s = SurfaceArg("target");
    else
      Check(device_.GetRenderTarget(&s));
    // Empty when the device could not give its target, which Check has already reported.
    if (!s) return;
    std::vector<std::pair<uint32_t, uint32_t>> points;
    if (Has("points")) {
      const json& list = (*step_)["points"];
      if (!list.is_array()) Fail("\"points\" must be an array of [x, y]");
      for (const json& p : list) {
        if (!p.is_array() || p.size() != 2) Fail("a point must be [x, y]");
        points.emplace_back(U32(p[0], "x"), U32(p[1], "y"));
      }
    } else {
      points.emplace_back(U32("x"), U32("y"));
    }
    // All points are tested before the first is printed, so a bad one stops the run without
    // partial output. The test also keeps the index y * width + x inside the pixel array.
    for (const auto& [x, y] : points)
      if (x >= s->Width() || y >= s->Height())
        Fail("point " + std::to_string(x) + " " + std::to_string(y) + " is outside the " + std::to_string(s->Width()) +
             " x " + std::to_string(s->Height()) + " target");
    // The surface is read once for all points, however many are listed.
    const std::vector<uint32_t> pixels = ReadPixels(*s);
    if (pixels.empty()) return;
    for (const auto& [x, y] : points)
      std::printf("%u %u %08X\n", x, y, pixels[static_cast<size_t>(y) * s->Width() + x]);
    // Output to a pipe or file is buffered, so flushing after each probe keeps these lines in step
    // with the errors on stderr and preserves them if a later step ends the run.
    std::fflush(stdout);
  }

 public:
  // The surface as ARGB pixels, rows from the top; empty when it cannot be read.
  std::vector<uint32_t> ReadPixels(Surface& s) const {
    std::vector<uint32_t> out(static_cast<size_t>(s.Width()) * s.Height());
    LockedRect lr;
    // A null rectangle locks the whole surface. The read-only flag tells Direct3D that the content
    // will not be changed.
    const Result r = s.LockRect(&lr, nullptr, LOCK_READONLY);
    Check(r);
    if (r < 0 || !lr.bits) return {};
    const bool ok = DecodeToArgb(s.GetFormat(), static_cast<const uint8_t*>(lr.bits), static_cast<uint32_t>(lr.pitch),
                                 s.Width(), s.Height(), out.data());
    // The unlock precedes the failure test because Fail throws and would skip it.
    s.UnlockRect();
    if (!ok) Fail("the surface's format cannot be read back");
    return out;
  }

 private:
  // Held by reference, so the device must outlive the Runner; its destructor still calls into it.
  Device& device_;
  std::shared_ptr<Surface> backBuffer_, autoDepth_;
  // Flat and cube textures share this map through their base class, so code that needs a flat one
  // must test GetType first.
  std::map<std::string, std::shared_ptr<BaseTexture>> textures_;
  std::map<std::string, std::shared_ptr<Surface>> surfaces_;
  std::map<std::string, uint32_t> blocks_;
  std::map<std::string, uint32_t> shaders_, pixelShaders_;
  struct VertexBufferEntry {
    std::unique_ptr<VertexBuffer> buffer;
    uint32_t stride = 0;
  };
  std::map<std::string, VertexBufferEntry> vertexBuffers_;
  std::map<std::string, std::unique_ptr<IndexBuffer>> indexBuffers_;
  // Null until Run reaches its first step. The argument readers dereference it unchecked, so they
  // may be called only from within a step.
  const json* step_ = nullptr;
  size_t index_ = 0;
  std::string op_;
};

// 24-bit BMP, bottom row first, rows padded to 4 bytes.
bool WriteBmp24(const std::string& path, const std::vector<uint32_t>& argb, uint32_t width, uint32_t height) {
  // Rounds the row up to a multiple of 4: a width of 5 needs 15 bytes, and (15 + 3) with the two
  // low bits cleared gives 16.
  const uint32_t row = (width * 3 + 3) & ~3u;
  const uint32_t imageSize = row * height;
  // The 54 bytes are a 14-byte file header and a 40-byte info header. Filling with zeros takes
  // care of the row padding and of the header fields not set below.
  std::vector<uint8_t> out(54 + static_cast<size_t>(imageSize), 0);
  // Writes byte by byte, lowest first, as the format demands, so the result does not depend on the
  // machine's byte order.
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  };
  out[0] = 'B';
  out[1] = 'M';
  put32(2, 54 + imageSize);
  put32(10, 54);
  put32(14, 40);
  put32(18, width);
  // A positive height tells readers that the rows run from the bottom up, which the row order used
  // below relies on.
  put32(22, height);
  // The plane count and the bits per pixel are 16-bit fields, and their high bytes are already
  // zero.
  out[26] = 1;
  out[28] = 24;
  put32(34, imageSize);
  for (uint32_t y = 0; y < height; ++y) {
    // Flips the image: with a height of 480, row 0 of the input goes to row 479 of the file.
    uint8_t* dst = out.data() + 54 + static_cast<size_t>(height - 1 - y) * row;
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t c = argb[static_cast<size_t>(y) * width + x];
      // The format stores blue, green, red, and alpha is dropped: 0xFF112233 is written as 33 22
      // 11.
      dst[x * 3] = static_cast<uint8_t>(c);
      dst[x * 3 + 1] = static_cast<uint8_t>(c >> 8);
      dst[x * 3 + 2] = static_cast<uint8_t>(c >> 16);
    }
  }
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  // A path that cannot be opened leaves the stream in a failed state, the write then does nothing,
  // and the result is false.
  return static_cast<bool>(f);
}

// Only a missing key gives the fallback. Unlike a step's optional argument, a null here is refused
// as not being a whole number, and so is 640.0.
uint32_t Size(const json& scenario, const char* key, uint32_t fallback) {
  if (!scenario.contains(key)) return fallback;
  const json& v = scenario[key];
  if (!v.is_number_integer() || v.get<int64_t>() < 1 || v.get<int64_t>() > 8192)
    throw ScenarioError(std::string("\"") + key + "\" must be a whole number from 1 to 8192");
  return static_cast<uint32_t>(v.get<int64_t>());
}

// Returns 2 for wrong usage, a file that cannot be opened or parsed, or a faulty scenario, and 1
// when video, the device or the output image fails. Device calls that fail inside steps are
// printed but do not change the status, which stays 0.
int Main(int argc, char** argv) {
  std::string scenarioPath, outPath;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Needs a following argument. A trailing "--out" therefore falls to the last branch and shows
    // the usage text, as an unknown option or a second scenario path does.
    if (a == "--out" && i + 1 < argc) {
      outPath = argv[++i];
    } else if (scenarioPath.empty() && !a.empty() && a[0] != '-') {
      scenarioPath = a;
    } else {
      // Clearing the path makes the test after the loop print the usage text, even if a valid path
      // came earlier.
      scenarioPath.clear();
      break;
    }
  }
  if (scenarioPath.empty()) {
    std::fprintf(stderr, "usage: kestrane-gfxrun SCENARIO.json [--out FRAME.bmp]\n");
    return 2;
  }
  json scenario;
  {
    std::ifstream in(scenarioPath);
    if (!in) {
      std::fprintf(stderr, "kestrane-gfxrun: cannot open %s\n", scenarioPath.c_str());
      return 2;
    }
    try {
      scenario = json::parse(in);
    } catch (const json::exception& e) {
      std::fprintf(stderr, "kestrane-gfxrun: %s is not valid JSON: %s\n", scenarioPath.c_str(), e.what());
      return 2;
    }
  }
  try {
    if (!scenario.is_object()) throw ScenarioError("the scenario must be an object");
    const uint32_t width = Size(scenario, "width", 640), height = Size(scenario, "height", 480);
    if (!scenario.contains("steps")) throw ScenarioError("missing \"steps\"");

    std::string error;
    if (!InitVideo(true, &error)) {
      std::fprintf(stderr, "kestrane-gfxrun: no video: %s\n", error.c_str());
      return 1;
    }
    // The block below ends the lives of runner, device and window, in that order, before
    // ShutdownVideo is called. The status is kept outside so that it survives the block.
    int status = 0;
    {
      Window window("kestrane-gfxrun", static_cast<int>(width), static_cast<int>(height), false);
      PresentParams params;
      params.backBufferWidth = width;
      params.backBufferHeight = height;
      params.backBufferFormat = Format::X8R8G8B8;
      params.windowed = true;
      // Gives the device the depth surface that the Runner picks up and offers to scenarios as
      // "DEPTH".
      params.enableAutoDepthStencil = true;
      params.autoDepthStencilFormat = Format::D24S8;
      // Lets Present return without waiting for the display's refresh.
      params.presentationInterval = PRESENT_INTERVAL_IMMEDIATE;
      std::unique_ptr<Device> device;
      const Result r = CreateDevice(window, params, nullptr, &device);
      if (r < 0 || !device) {
        std::fprintf(stderr, "kestrane-gfxrun: CreateDevice: %s\n", ResultName(r).c_str());
        return 1;
      }
      Runner runner(*device);
      runner.Run(scenario["steps"]);
      // Reached only when all steps ran without a scenario fault. The image comes from the surface
      // that was the target at the start, even if a step has since chosen another one.
      if (!outPath.empty() && runner.BackBuffer()) {
        Surface& bb = *runner.BackBuffer();
        const std::vector<uint32_t> pixels = runner.ReadPixels(bb);
        // An empty result means the surface could not be locked, and testing it first keeps
        // WriteBmp24 from indexing an empty array.
        if (pixels.empty() || !WriteBmp24(outPath, pixels, bb.Width(), bb.Height())) {
          std::fprintf(stderr, "kestrane-gfxrun: cannot write %s\n", outPath.c_str());
          status = 1;
        }
      }
    }
    ShutdownVideo();
    return status;
  } catch (const ScenarioError& e) {
    // Catches faults from the size checks as well as from the steps. By now unwinding has
    // destroyed the Runner, so its buffers were unbound while the device still existed.
    std::fprintf(stderr, "kestrane-gfxrun: %s\n", e.what());
    return 2;
  }
}

}  // namespace
}  // namespace kes::gfxrun

int main(int argc, char** argv) { return kes::gfxrun::Main(argc, argv); }
