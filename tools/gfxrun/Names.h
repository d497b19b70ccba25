#pragma once
// Direct3D 8 names (without prefixes) of the device's states, values, formats and flags.
#include <cstdint>
#include <optional>
#include <string>

namespace kes::gfxrun {

// How the value of a state is written.
enum class ValueKind {
  Number,      // plain number
  Float,       // number stored as its float bits
  Color,       // ARGB number or "0xAARRGGBB"
  Bool,        // TRUE / FALSE
  ZBuffer, Fill, Shade, Blend, BlendOp, Cull, Cmp, StencilOp, Fog, MaterialSource, VertexBlend, ColorWrite,
  TextureOp, TextureArg, Address, Filter, TexCoordIndex, TransformFlags, LightType, Format, Primitive, Fvf,
  Transform, ClearFlags, Usage, Pool, StateBlockType,
};

struct StateInfo {
  uint32_t id;
  ValueKind kind;
};

std::optional<StateInfo> RenderStateByName(const std::string& name);
std::optional<StateInfo> TextureStageStateByName(const std::string& name);

// Value of one name of kind (no '|' parts); nullopt when the kind has no such name.
std::optional<uint32_t> NamedValue(ValueKind kind, const std::string& name);
// Kind's label in messages ("blend", "texture operation").
const char* KindLabel(ValueKind kind);

}  // namespace kes::gfxrun
