/*
 * Loads the textures listed in "textures.bin" and hands them out by name. For each item LoadEntry
 * fetches the file, merges an optional alpha picture into it, and either creates the texture at
 * once or keeps the bytes for LoadToVideoMemory. Aliases for render targets 1 to 4 live in a
 * separate map and borrow the textures of the current Target, so RefreshTargetAlias has to run
 * again when those change. Missing files, mismatched alpha pictures and bad shapes throw; a
 * picture the device cannot create is only logged and leaves an entry without texture.
 */
#include "render/TextureManager.h"

#include <cstdio>
#include <cstring>

#include "archive/FileTable.h"
#include "archive/Progress.h"
#include "gfx/Display.h"
#include "gfx/TextureLoader.h"
#include "platform/DebugLog.h"
#include "platform/Error.h"
#include "platform/Result.h"
#include "render/Target.h"

namespace kes {
namespace {

TextureManager* g_current = nullptr;

constexpr std::string_view kTextureType = "Texture";
constexpr std::string_view kListType = "TextureList";

std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Gives "<Target 1>" for 1. The leading '<' is what sends FindTexture to the alias map.
std::string AliasName(int i) {
  char b[32];
  std::snprintf(b, sizeof b, "<Target %i>", i);
  return b;
}

// Writes v at offset at, lowest byte first, as DDS headers need: 124 becomes 7C 00 00 00. The
// buffer must already reach at + 4.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// A system-memory A8R8G8B8 copy of a picture; logs and returns none on failure.
std::shared_ptr<gfx::Texture> LoadArgb(const std::vector<uint8_t>& bytes, const char* what, const std::string& name) {
  std::shared_ptr<gfx::Texture> t;
  // One mip level in system memory is enough, since the copy is only locked and read by LoadEntry.
  const Result r = gfx::CreateTextureFromFileInMemoryEx(
      gfx::TheDevice(), bytes.data(), bytes.size(), gfx::DX_DEFAULT, gfx::DX_DEFAULT, 1, 0, gfx::Format::A8R8G8B8,
      gfx::Pool::SystemMem, gfx::DX_DEFAULT, gfx::DX_DEFAULT, 0, nullptr, &t);
  if (Failed(r)) {
    LogFailure("D3DXCreateTextureFromFileInMemoryEx", ResultName(r));
    DebugOutput(std::string("Error loading ") + what + " texture " + Quoted(name) + "\n");
    return nullptr;
  }
  return t;
}

}  // namespace

// ---- TEXTUREPARAMS ----

std::string TEXTUREPARAMS::SaveText() const {
  FieldMap m = NewRecord(kTextureType);
  SetText(m, "filename", filename);
  // This field and explicitly_loadable are written only when set, which keeps ordinary records
  // short.
  if (!alpha_filename.empty()) SetText(m, "alpha_filename", alpha_filename);
  SetInt32(m, "mipmaps", mipmaps);
  SetUInt32(m, "color_key", color_key);
  SetInt32(m, "testing_threshold", testing_threshold);
  SetInt32(m, "texture_format", texture_format);
  SetInt32(m, "compression", compression);
  if (explicitly_loadable) SetInt32(m, "explicitly_loadable", explicitly_loadable);
  return FormatRecord(m);
}

void TEXTUREPARAMS::LoadText(std::string_view text) {
  const FieldMap m = ParseRecord(text);
  // A record of another type leaves the fields as they were.
  if (!IsRecordType(m, kTextureType)) return;
  filename = GetText(m, "filename");
  alpha_filename = GetText(m, "alpha_filename");
  mipmaps = GetInt32(m, "mipmaps");
  color_key = GetUInt32(m, "color_key");
  testing_threshold = GetInt32(m, "testing_threshold");
  texture_format = GetInt32(m, "texture_format");
  compression = GetInt32(m, "compression");
  explicitly_loadable = GetInt32(m, "explicitly_loadable");
}

std::string WriteTextureList(const std::vector<TEXTUREPARAMS>& textures) {
  FieldMap m = NewRecord(kListType);
  // Items are numbered from 0 without gaps, because LoadList stops at the first number it finds
  // empty.
  for (size_t i = 0; i < textures.size(); ++i) SetItem(m, static_cast<int>(i), textures[i]);
  return FormatRecord(m);
}

// Picks a format the device supports, with A8R8G8B8 as the last resort. Compression is tried first
// and falls back to the plain choice: code 2 with compression gives DXT1, without DXT1 support L8,
// and without L8 either A8R8G8B8. Code 4 is never compressed and gives V8U8 or A8R8G8B8.
gfx::Format ChooseTextureFormat(int32_t code, bool compression, bool dxt1, bool dxt3, bool l8, bool a8l8, bool v8u8) {
  using gfx::Format;
  auto plain = [&]() {
    switch (code) {
      case 2: return l8 ? Format::L8 : Format::A8R8G8B8;
      case 3: return a8l8 ? Format::A8L8 : Format::A8R8G8B8;
      case 4: return v8u8 ? Format::V8U8 : Format::A8R8G8B8;
      default: return Format::A8R8G8B8;
    }
  };
  if (!compression) return plain();
  switch (code) {
    case 0: return dxt1 ? Format::DXT1 : Format::A8R8G8B8;
    case 1: return dxt3 ? Format::DXT3 : Format::A8R8G8B8;
    case 2: return dxt1 ? Format::DXT1 : plain();
    case 3: return dxt3 ? Format::DXT3 : plain();
    default: return plain();
  }
}

std::vector<uint8_t> MakeArgbDds(uint32_t width, uint32_t height, const std::vector<uint32_t>& pixels) {
  // 4 bytes of magic and a 124-byte header precede the pixels, so a 2 x 2 picture takes 128 + 16 =
  // 144 bytes. Header fields not written below stay zero.
  std::vector<uint8_t> b(128 + static_cast<size_t>(width) * height * 4, 0);
  std::memcpy(b.data(), "DDS ", 4);
  Put32(b, 4, 124);
  Put32(b, 8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000);  // caps, height, width, pixel format, linear size
  Put32(b, 12, height);
  Put32(b, 16, width);
  Put32(b, 20, width * height * 4);
  Put32(b, 76, 32);
  Put32(b, 80, 0x40 | 0x1);  // RGB, alpha pixels
  Put32(b, 88, 32);
  // The masks for red, green, blue and alpha describe the same 0xAARRGGBB words that the loop at
  // the end stores.
  Put32(b, 92, 0x00FF0000);
  Put32(b, 96, 0x0000FF00);
  Put32(b, 100, 0x000000FF);
  Put32(b, 104, 0xFF000000);
  Put32(b, 108, 0x1000);  // texture
  std::memcpy(b.data() + 116, "DDSX", 4);
  Put32(b, 120, 0xFFFFFFFF);
  Put32(b, 124, 0xFFFFFFFF);
  // Surplus pixels are ignored; missing ones stay 0, transparent black.
  for (size_t i = 0; i < pixels.size() && i < static_cast<size_t>(width) * height; ++i) Put32(b, 128 + i * 4, pixels[i]);
  return b;
}

// ---- TextureManager ----

TextureManager* TextureManager::Current() { return g_current; }

TextureManager::TextureManager(FileTable* files) {
  g_current = this;
  try {
    // The destructor does not run for an object whose constructor throws, so the catch must clear
    // g_current or Current() would return a dead manager.
    if (files) LoadList(*files);
  } catch (...) {
    g_current = nullptr;
    throw;
  }
  // Slot 0 is the back buffer and has no texture, so aliases start at 1. The refresh fills them at
  // once if a Target already exists.
  for (int i = 1; i <= 4; ++i) {
    auto e = std::make_unique<TextureEntry>();
    e->params.filename = AliasName(i);
    aliases_[AliasName(i)] = std::move(e);
    RefreshTargetAlias(i);
  }
}

TextureManager::~TextureManager() {
  // A manager constructed later may have taken over g_current, which must then stay.
  if (g_current == this) g_current = nullptr;
}

void TextureManager::LoadList(FileTable& files) {
  std::vector<uint8_t> bytes;
  if (!files.Take("textures.bin", bytes)) return;
  const FieldMap list = ParseRecord(RecordText(bytes));
  if (!IsRecordType(list, kListType)) return;
  // Serves only to scale the progress; the loop ends at the first empty item.
  const int n = static_cast<int>(list.size());
  for (int k = 0;; ++k) {
    const std::string item = GetItem(list, k);
    if (item.empty()) break;
    auto entry = std::make_unique<TextureEntry>();
    entry->params.LoadText(item);
    // Remembered so that UnloadContainer can find the entry again.
    entry->container = files.ContainerName();
    LoadEntry(*entry, files);
    // Stored only after LoadEntry succeeded, so an entry that throws never enters the map. A
    // repeated filename replaces the earlier entry and frees it, ending pointers obtained from
    // FindTexture.
    files_[entry->params.filename] = std::move(entry);
    ReportLoadingProgress(100 * (k + 1) / n);
  }
}

// Expects e.params to be filled in. Leaves e with a texture, with keptBytes for a later load, or,
// after a logged creation failure, with neither.
void TextureManager::LoadEntry(TextureEntry& e, FileTable& files) {
  e.texture.reset();
  const TEXTUREPARAMS& p = e.params;
  std::vector<uint8_t> bytes;
  if (!files.Take(p.filename, bytes)) throw Error("Cannot open texture file " + Quoted(p.filename));
  std::vector<uint8_t> alpha;
  if (!p.alpha_filename.empty() && !files.Copy(p.alpha_filename, alpha))
    throw Error("Cannot open texture file with alpha channel " + Quoted(p.alpha_filename));
  const gfx::DisplayInfo& d = gfx::Display();
  e.format = ChooseTextureFormat(p.texture_format, p.compression != 0, d.supportsDXT1, d.supportsDXT3, d.supportsL8,
                                 d.supportsA8L8, d.supportsV8U8);
  if (!p.alpha_filename.empty()) {
    const std::shared_ptr<gfx::Texture> base = LoadArgb(bytes, "base", p.filename);
    const std::shared_ptr<gfx::Texture> mask = LoadArgb(alpha, "alpha", p.alpha_filename);
    // A picture that failed to load counts as 0 x 0 of unknown format, so the error text below can
    // be built in that case too.
    const uint32_t bw = base ? base->Width() : 0, bh = base ? base->Height() : 0;
    const uint32_t aw = mask ? mask->Width() : 0, ah = mask ? mask->Height() : 0;
    const auto bf = base ? base->GetFormat() : gfx::Format::Unknown;
    const auto af = mask ? mask->GetFormat() : gfx::Format::Unknown;
    // The copy loop walks both pictures with one pair of coordinates and 4 bytes per pixel, so
    // size and format must agree exactly.
    if (!base || !mask || bw != aw || bh != ah || bf != gfx::Format::A8R8G8B8 || af != gfx::Format::A8R8G8B8) {
      char numbers[96];
      std::snprintf(numbers, sizeof numbers, "%d, %d, %d, %d, %d, %d", static_cast<int>(bw), static_cast<int>(bh),
                    static_cast<int>(aw), static_cast<int>(ah), static_cast<int>(bf), static_cast<int>(af));
      throw Error("Alpha channel " + Quoted(p.alpha_filename) + " does not match texture " + Quoted(p.filename) +
                  "\n" + numbers);
    }
    gfx::LockedRect lb, la;
    const bool lockedBase = Succeeded(base->LockRect(0, &lb, nullptr, gfx::LOCK_READONLY)) && lb.bits;
    const bool lockedMask = Succeeded(mask->LockRect(0, &la, nullptr, gfx::LOCK_READONLY)) && la.bits;
    if (!lockedBase || !lockedMask) {
      // Only one of the two locks may have succeeded; that one is released before the throw.
      if (lockedBase) base->UnlockRect(0);
      if (lockedMask) mask->UnlockRect(0);
      throw Error("Cannot copy alpha channel " + Quoted(p.alpha_filename) + " to texture " + Quoted(p.filename));
    }
    std::vector<uint32_t> pixels(static_cast<size_t>(bw) * bh);
    for (uint32_t y = 0; y < bh; ++y) {
      // Rows are pitch bytes apart, which can be more than width * 4.
      const auto* rb = reinterpret_cast<const uint8_t*>(lb.bits) + static_cast<size_t>(y) * static_cast<size_t>(lb.pitch);
      const auto* ra = reinterpret_cast<const uint8_t*>(la.bits) + static_cast<size_t>(y) * static_cast<size_t>(la.pitch);
      for (uint32_t x = 0; x < bw; ++x) {
        uint32_t cb, ca;
        std::memcpy(&cb, rb + x * 4, 4);
        std::memcpy(&ca, ra + x * 4, 4);
        // The lowest byte of the mask, its blue channel, becomes the alpha: mask 0xFF404040 over
        // base 0xFF102030 gives 0x40102030. The mask's own alpha is shifted out.
        pixels[static_cast<size_t>(y) * bw + x] = (ca << 24) | (cb & 0x00FFFFFF);
      }
    }
    base->UnlockRect(0);
    mask->UnlockRect(0);
    // Wrapping the merged pixels as a DDS file lets CreateFromBytes treat them like any loaded
    // file, including format conversion, mip levels and colour key.
    bytes = MakeArgbDds(bw, bh, pixels);
  }
  // No texture is created yet, so the shape is checked later, in LoadToVideoMemory.
  if (p.explicitly_loadable) {
    e.keptBytes = std::move(bytes);
    return;
  }
  CreateFromBytes(e, bytes);
  CheckShape(e);
}

void TextureManager::CreateFromBytes(TextureEntry& e, const std::vector<uint8_t>& bytes) {
  const TEXTUREPARAMS& p = e.params;
  // A key of 0 turns colour keying off. Otherwise alpha is forced to FF because D3DX compares all
  // four channels: color_key 0x00FF00FF becomes 0xFFFF00FF and matches only opaque pixels.
  const uint32_t key = p.testing_threshold > 0 ? (p.color_key | 0xFF000000u) : 0;
  std::shared_ptr<gfx::Texture> t;
  // DX_DEFAULT as level count asks for a full mip chain, 1 for the top level alone. Managed
  // textures survive a device reset, so they need no reloading then.
  const Result r = gfx::CreateTextureFromFileInMemoryEx(gfx::TheDevice(), bytes.data(), bytes.size(), gfx::DX_DEFAULT,
                                                        gfx::DX_DEFAULT, p.mipmaps ? gfx::DX_DEFAULT : 1, 0, e.format,
                                                        gfx::Pool::Managed, gfx::DX_DEFAULT, gfx::DX_DEFAULT, key,
                                                        nullptr, &t);
  if (Failed(r)) {
    LogFailure("D3DXCreateTextureFromFileInMemoryEx", ResultName(r));
    DebugOutput("Error loading texture " + Quoted(p.filename) + "\n");
    e.texture.reset();
    // A size of 0 x 0 counts as square in CheckShape, so a failed creation is not reported there a
    // second time.
    e.width = e.height = 0;
    return;
  }
  e.texture = std::move(t);
  e.width = e.texture->Width();
  e.height = e.texture->Height();
}

// Accepts 256 x 256 and 256 x 1, but not 256 x 128 or 1 x 256. The texture is dropped before the
// throw so that a rejected one cannot be bound.
void TextureManager::CheckShape(TextureEntry& e) {
  if (e.width != e.height && e.height != 1) {
    e.texture.reset();
    throw Error("Texture " + Quoted(e.params.filename) + " is neither square nor one-dimensional");
  }
}

TextureEntry* TextureManager::FindTexture(std::string_view name) const {
  // The empty test comes first because name[0] must not be read from an empty view. The manager
  // keeps ownership of the entry returned.
  const Entries& m = !name.empty() && name[0] == '<' ? aliases_ : files_;
  const auto it = m.find(name);
  return it == m.end() ? nullptr : it->second.get();
}

void TextureManager::BindTexture(uint32_t stage, const TextureEntry* e) {
  gfx::Device* dev = gfx::TheDevice();
  if (!dev) return;
  if (e && e->texture) {
    dev->SetTexture(stage, e->texture.get());
    // The alpha test belongs to the device, not to a stage, so with several stages the last bind
    // decides. Under the GREATEREQUAL function of DefaultStates a threshold of 128 keeps alpha 128
    // and rejects 127.
    if (e->params.testing_threshold == 0) {
      dev->SetRenderState(gfx::RenderState::AlphaTestEnable, 0);
    } else {
      dev->SetRenderState(gfx::RenderState::AlphaTestEnable, 1);
      dev->SetRenderState(gfx::RenderState::AlphaRef, static_cast<uint32_t>(e->params.testing_threshold));
    }
  } else {
    dev->SetTexture(stage, nullptr);
    dev->SetRenderState(gfx::RenderState::AlphaTestEnable, 0);
  }
}

void TextureManager::RefreshTargetAlias(int index) {
  const auto it = aliases_.find(AliasName(index));
  if (it == aliases_.end()) return;
  TextureEntry& e = *it->second;
  // Dropped first, so the alias does not keep an old target texture alive when there is no Target
  // or slot. The entry itself stays, and pointers to it remain valid.
  e.texture.reset();
  const Target* t = Target::Current();
  if (index < 1 || !t) return;
  const TargetSlot* slot = t->Slot(static_cast<uint32_t>(index));
  if (!slot) return;
  e.texture = slot->texture;
  // The size is that of the viewport, the part drawn, which may be smaller than the texture.
  e.width = slot->viewport.width;
  e.height = slot->viewport.height;
}

void TextureManager::LoadToVideoMemory(std::string_view name) {
  const auto it = files_.find(name);
  if (it == files_.end()) return;
  TextureEntry& e = *it->second;
  // Does nothing for ordinary textures, for one already loaded, or when no bytes were kept.
  if (!e.params.explicitly_loadable || e.texture || e.keptBytes.empty()) return;
  // keptBytes is not released, so the texture can be unloaded and loaded again without its file.
  CreateFromBytes(e, e.keptBytes);
  CheckShape(e);
  if (e.texture) DebugOutput("Texture " + Quoted(name) + " successfuly loaded to VRAM\n");
}

void TextureManager::UnloadFromVideoMemory(std::string_view name) {
  const auto it = files_.find(name);
  if (it == files_.end()) return;
  TextureEntry& e = *it->second;
  if (!e.params.explicitly_loadable || !e.texture) return;
  // Gives up only this entry's reference; the texture is freed once no other holder is left.
  e.texture.reset();
  DebugOutput("Texture " + Quoted(name) + " unloaded from VRAM\n");
}

// Removes entries together with their kept bytes, so pointers to them from FindTexture end here.
// Target aliases belong to no container and stay.
void TextureManager::UnloadContainer(std::string_view containerName) {
  for (auto it = files_.begin(); it != files_.end();) {
    if (it->second->container == containerName)
      it = files_.erase(it);
    else
      ++it;
  }
}

}  // namespace kes
