// Textures: the list file, format choice, picture types, colour keys, alpha merging,
// explicitly loadable textures, target aliases and unloading by container.
#include <filesystem>

#include "Pictures.h"
#include "RenderTest.h"
#include "archive/ContainerWriter.h"
#include "archive/FileTable.h"
#include "archive/Progress.h"
#include "platform/Error.h"
#include "render/Target.h"
#include "render/TextureManager.h"

namespace kes::testing {
namespace {

// The defaults, format code 1 without compression, give A8R8G8B8, so tests can compare texels
// exactly. The other fields keep the initial values of TEXTUREPARAMS.
TEXTUREPARAMS Params(const std::string& name, int32_t format = 1, int32_t compression = 0) {
  TEXTUREPARAMS p;
  p.filename = name;
  p.texture_format = format;
  p.compression = compression;
  return p;
}

// Each test works on an in-memory file table: it puts pictures and a list in, then builds a
// TextureManager, whose constructor reads the list and creates the textures on the device. The
// pictures must therefore be in the table before the manager is built.
class TextureTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    Create(32, 32);
  }

  void Put(const std::string& name, const std::vector<uint8_t>& bytes) {
    files.Insert(LowerCaseName(name)) = bytes;
  }
  void PutList(const std::vector<TEXTUREPARAMS>& list) {
    const std::string rec = WriteTextureList(list);
    files.Insert("textures.bin").assign(rec.begin(), rec.end());
  }
  // The error text of loading list into a fresh manager, or "" when it loads.
  std::string LoadError(const std::vector<TEXTUREPARAMS>& list) {
    PutList(list);
    try {
      TextureManager t(&files);
    } catch (const Error& e) {
      return e.what();
    }
    return "";
  }
  // Level 0 of a texture as ARGB.
  std::vector<uint32_t> Texels(gfx::Texture* t) {
    std::vector<uint32_t> out(static_cast<size_t>(t->Width()) * t->Height());
    gfx::LockedRect lr;
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, gfx::LOCK_READONLY), res::OK);
    // The lock's pitch is passed on because a row on the device may be longer than its texels; the
    // output is packed, so texel (x, y) is at y * width + x.
    gfx::DecodeToArgb(t->GetFormat(), static_cast<const uint8_t*>(lr.bits), static_cast<uint32_t>(lr.pitch),
                      t->Width(), t->Height(), out.data());
    t->UnlockRect(0);
    return out;
  }

  FileTable files;
};

// A compressed format that is missing falls back to the uncompressed format of the same code, and
// if that is missing too, to A8R8G8B8. For code 2 with compression this gives DXT1, then L8, then
// A8R8G8B8. Codes 1 and 3 want DXT3 instead, code 4 ignores compression, and the unknown codes 5
// and -1 give A8R8G8B8.
TEST(TextureFormat, ChoiceTable) {
  using gfx::Format;
  const struct {
    int32_t code;
    bool compression, dxt1, dxt3, l8, a8l8, v8u8;
    Format want;
  } cases[] = {
      {0, false, true, true, true, true, true, Format::A8R8G8B8},
      {0, true, true, true, true, true, true, Format::DXT1},
      {0, true, false, true, true, true, true, Format::A8R8G8B8},
      {1, false, true, true, true, true, true, Format::A8R8G8B8},
      {1, true, true, true, true, true, true, Format::DXT3},
      {1, true, true, false, true, true, true, Format::A8R8G8B8},
      {2, false, true, true, true, true, true, Format::L8},
      {2, false, true, true, false, true, true, Format::A8R8G8B8},
      {2, true, true, true, true, true, true, Format::DXT1},
      {2, true, false, true, true, true, true, Format::L8},
      {2, true, false, true, false, true, true, Format::A8R8G8B8},
      {3, false, true, true, true, true, true, Format::A8L8},
      {3, false, true, true, true, false, true, Format::A8R8G8B8},
      {3, true, true, true, true, true, true, Format::DXT3},
      {3, true, true, false, true, true, true, Format::A8L8},
      {4, false, true, true, true, true, true, Format::V8U8},
      {4, true, true, true, true, true, true, Format::V8U8},
      {4, true, true, true, true, true, false, Format::A8R8G8B8},
      {5, true, true, true, true, true, true, Format::A8R8G8B8},
      {-1, false, true, true, true, true, true, Format::A8R8G8B8},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ChooseTextureFormat(c.code, c.compression, c.dxt1, c.dxt3, c.l8, c.a8l8, c.v8u8), c.want)
        << "code " << c.code << " compression " << c.compression << " dxt1 " << c.dxt1 << " dxt3 " << c.dxt3
        << " l8 " << c.l8;
}

TEST(TextureParams, RecordFields) {
  TEXTUREPARAMS p;
  p.filename = "a.png";
  const FieldMap saved = ParseRecord(p.SaveText());
  EXPECT_EQ(RecordType(saved), "Texture");
  // These optional fields are left out of the record while they hold their initial values, whereas
  // mipmaps is written even then.
  EXPECT_FALSE(HasField(saved, "alpha_filename"));
  EXPECT_FALSE(HasField(saved, "explicitly_loadable"));
  EXPECT_EQ(GetInt32(saved, "mipmaps"), 1);
  // Fields missing from a record read as zero, not as the defaults.
  FieldMap bare = NewRecord("Texture");
  SetText(bare, "filename", "b.png");
  TEXTUREPARAMS q;
  q.LoadText(FormatRecord(bare));
  EXPECT_EQ(q.filename, "b.png");
  // TEXTUREPARAMS starts with mipmaps at 1, so the 0 shows that loading overwrites an absent field
  // instead of leaving it alone.
  EXPECT_EQ(q.mipmaps, 0);
  EXPECT_EQ(q.texture_format, 0);
  EXPECT_EQ(q.compression, 0);
  p.alpha_filename = "m.png";
  p.explicitly_loadable = 1;
  p.color_key = 0x00FF00FF;
  TEXTUREPARAMS r;
  r.LoadText(p.SaveText());
  EXPECT_EQ(r.alpha_filename, "m.png");
  EXPECT_EQ(r.explicitly_loadable, 1);
  EXPECT_EQ(r.color_key, 0x00FF00FFu);
}

// Repeats the choice with the device's own answers: caps is handed to Create, where formats-=
// takes the listed formats away and a null leaves them all. With DXT1 and DXT3 gone, code 2 ends
// at L8; with L8 gone as well, at A8R8G8B8.
TEST_F(TextureTest, EachFormatCodeOnTheDevice) {
  using gfx::Format;
  const struct {
    const char* caps;
    int32_t code, compression;
    Format want;
  } cases[] = {
      {nullptr, 0, 0, Format::A8R8G8B8}, {nullptr, 0, 1, Format::DXT1}, {nullptr, 1, 0, Format::A8R8G8B8},
      {nullptr, 1, 1, Format::DXT3},     {nullptr, 2, 0, Format::L8},   {nullptr, 2, 1, Format::DXT1},
      {nullptr, 3, 0, Format::A8L8},     {nullptr, 3, 1, Format::DXT3}, {nullptr, 4, 0, Format::V8U8},
      {nullptr, 4, 1, Format::V8U8},     {nullptr, 7, 1, Format::A8R8G8B8},
      {"formats-=DXT1|DXT3", 2, 1, Format::L8},
      {"formats-=DXT1|DXT3|L8", 2, 1, Format::A8R8G8B8},
      {"formats-=DXT1|DXT3|A8L8", 3, 1, Format::A8R8G8B8},
      {"formats-=V8U8", 4, 0, Format::A8R8G8B8},
  };
  for (const auto& c : cases) {
    // The formats belong to the device, so each case needs a new one. The previous round's manager
    // is local to the loop body and already destroyed at this point.
    Create(32, 32, c.caps);
    files.Clear();
    Put("t.png", Solid(Picture::PNG, 8, 8, 0xFF808080));
    PutList({Params("t.png", c.code, c.compression)});
    TextureManager tm(&files);
    const TextureEntry* e = tm.FindTexture("t.png");
    const std::string what = std::string(c.caps ? c.caps : "all formats") + ", code " + std::to_string(c.code) +
                             ", compression " + std::to_string(c.compression);
    ASSERT_TRUE(e && e->texture) << what;
    EXPECT_EQ(e->format, c.want) << what;
    EXPECT_EQ(e->texture->GetFormat(), c.want) << what;
  }
}

TEST_F(TextureTest, EachPictureType) {
  const struct {
    Picture type;
    const char* name;
    // Tolerance passed to NearRgb; only JPG gets a nonzero one, since its compression is lossy.
    int tol;
  } cases[] = {{Picture::BMP, "p.bmp", 0},
               {Picture::PNG, "p.png", 0},
               {Picture::TGA, "p.tga", 0},
               {Picture::JPG, "p.jpg", 6},
               {Picture::DDS, "p.dds", 0}};
  std::vector<TEXTUREPARAMS> list;
  for (const auto& c : cases) {
    std::vector<uint32_t> px(16 * 16, 0xFF2060A0);
    // These are 128 of the 256 texels, rows 0 to 7, so a loader that stored the rows upside down
    // would swap the colours.
    for (int i = 0; i < 16 * 8; ++i) px[static_cast<size_t>(i)] = 0xFFE0C040;  // upper half
    Put(c.name, EncodePicture(c.type, 16, 16, px));
    list.push_back(Params(c.name, 1, 0));
  }
  PutList(list);
  TextureManager tm(&files);
  for (const auto& c : cases) {
    const TextureEntry* e = tm.FindTexture(c.name);
    ASSERT_TRUE(e && e->texture) << c.name;
    EXPECT_EQ(e->width, 16u) << c.name;
    EXPECT_EQ(e->height, 16u) << c.name;
    EXPECT_EQ(e->texture->GetLevelCount(), 5u) << c.name << ": the full mip chain";
    const std::vector<uint32_t> t = Texels(e->texture.get());
    // Rows 2 and 13 lie well away from the colour edge between rows 7 and 8, where a lossy picture
    // may blend.
    EXPECT_TRUE(NearRgb(t[2 * 16 + 3], 0xE0C040, c.tol)) << c.name << " top " << Hex(t[2 * 16 + 3]);
    EXPECT_TRUE(NearRgb(t[13 * 16 + 3], 0x2060A0, c.tol)) << c.name << " bottom " << Hex(t[13 * 16 + 3]);
  }
}

TEST_F(TextureTest, ShapesAndMipLevels) {
  Put("line.png", Solid(Picture::PNG, 256, 1, 0xFFFFFFFF));
  Put("flat.png", Solid(Picture::PNG, 8, 8, 0xFFFFFFFF));
  TEXTUREPARAMS flat = Params("flat.png");
  // Turning mipmaps off leaves level 0 alone, where a full chain for 8 by 8 would have four
  // levels.
  flat.mipmaps = 0;
  PutList({Params("line.png"), flat});
  {
    TextureManager tm(&files);
    ASSERT_TRUE(tm.FindTexture("line.png")->texture);
    EXPECT_EQ(tm.FindTexture("line.png")->width, 256u);
    EXPECT_EQ(tm.FindTexture("flat.png")->texture->GetLevelCount(), 1u);
  }
  Put("wide.png", Solid(Picture::PNG, 16, 8, 0xFFFFFFFF));
  EXPECT_EQ(LoadError({Params("wide.png")}), "Texture \"wide.png\" is neither square nor one-dimensional");
}

TEST_F(TextureTest, ColourKeyAndTestingThreshold) {
  std::vector<uint32_t> px(16, 0xFFFFFFFF);
  px[5] = 0xFFFF00FF;
  const std::vector<uint8_t> picture = EncodePicture(Picture::PNG, 4, 4, px);
  Put("keyed.png", picture);
  Put("plain.png", picture);
  TEXTUREPARAMS keyed = Params("keyed.png"), plain = Params("plain.png");
  keyed.color_key = plain.color_key = 0x00FF00FF;
  // Both entries carry the key, but only this one gets a threshold, and the key takes effect only
  // with it. That is why the two files hold the same picture.
  keyed.testing_threshold = 128;
  keyed.mipmaps = plain.mipmaps = 0;
  PutList({keyed, plain});
  TextureManager tm(&files);
  EXPECT_EQ(Texels(tm.FindTexture("keyed.png")->texture.get())[5], 0x00000000u);
  EXPECT_EQ(Texels(tm.FindTexture("keyed.png")->texture.get())[4], 0xFFFFFFFFu);
  EXPECT_EQ(Texels(tm.FindTexture("plain.png")->texture.get())[5], 0xFFFF00FFu);

  uint32_t on = 0, ref = 0;
  // Binding also sets the alpha test from the entry: the threshold of 128 becomes the reference
  // value, and an entry without a threshold turns the test off, so the setting does not carry over
  // from the texture bound before.
  TextureManager::BindTexture(0, tm.FindTexture("keyed.png"));
  dev()->GetRenderState(gfx::RenderState::AlphaTestEnable, &on);
  dev()->GetRenderState(gfx::RenderState::AlphaRef, &ref);
  EXPECT_EQ(on, 1u);
  EXPECT_EQ(ref, 128u);
  std::shared_ptr<gfx::BaseTexture> bound;
  dev()->GetTexture(0, &bound);
  EXPECT_EQ(bound, tm.FindTexture("keyed.png")->texture);
  TextureManager::BindTexture(0, tm.FindTexture("plain.png"));
  dev()->GetRenderState(gfx::RenderState::AlphaTestEnable, &on);
  EXPECT_EQ(on, 0u);
  // Binding plain.png has left the test off already. It is switched on by hand so that the next
  // check proves that binding null turns it off.
  dev()->SetRenderState(gfx::RenderState::AlphaTestEnable, 1);
  TextureManager::BindTexture(0, nullptr);
  dev()->GetRenderState(gfx::RenderState::AlphaTestEnable, &on);
  dev()->GetTexture(0, &bound);
  EXPECT_EQ(on, 0u);
  EXPECT_FALSE(bound);
}

TEST_F(TextureTest, AlphaChannelFromASecondPicture) {
  std::vector<uint32_t> mask(16);
  // Blue runs from 0 to 240 in steps of 16 while the mask's own alpha stays 0xFF, so reading the
  // wrong channel would give the same value for all texels.
  for (uint32_t i = 0; i < 16; ++i) mask[i] = 0xFF000000 | (i * 16);  // blue carries the alpha
  Put("base.png", Solid(Picture::PNG, 4, 4, 0xFFC08040));
  Put("other.bmp", Solid(Picture::BMP, 4, 4, 0xFF102030));
  Put("mask.png", EncodePicture(Picture::PNG, 4, 4, mask));
  TEXTUREPARAMS a = Params("base.png"), b = Params("other.bmp");
  a.alpha_filename = b.alpha_filename = "mask.png";  // one alpha picture serves both
  a.mipmaps = b.mipmaps = 0;
  PutList({a, b});
  TextureManager tm(&files);
  const std::vector<uint32_t> t = Texels(tm.FindTexture("base.png")->texture.get());
  // The shift binds tighter than the or: texel 1 is 0x10 shifted up and joined with 0xC08040, that
  // is 0x10C08040. The base's own alpha of 0xFF is replaced.
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(t[i], (i * 16) << 24 | 0xC08040) << "texel " << i;
  EXPECT_EQ(Texels(tm.FindTexture("other.bmp")->texture.get())[15], 0xF0102030u);
}

TEST_F(TextureTest, LoadingErrors) {
  Put("big.png", Solid(Picture::PNG, 8, 8, 0xFFFFFFFF));
  Put("small.png", Solid(Picture::PNG, 4, 4, 0xFFFFFFFF));
  Put("junk.png", std::vector<uint8_t>{'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'});
  TEXTUREPARAMS mismatch = Params("big.png"), missingAlpha = Params("big.png"), junkBase = Params("junk.png");
  mismatch.alpha_filename = "small.png";
  missingAlpha.alpha_filename = "nowhere.png";
  // A base that cannot be decoded throws only because it has an alpha picture: it counts as 0 by
  // 0, which then fails the comparison with the 4 by 4 mask.
  junkBase.alpha_filename = "small.png";
  const struct {
    TEXTUREPARAMS params;
    // In the mismatch text the first four numbers are the base's two sides and then the alpha
    // picture's; an undecodable base puts 0 in its places. An empty logged text means that the log
    // is not examined.
    std::string error, logged;
  } cases[] = {
      {Params("absent.png"), "Cannot open texture file \"absent.png\"", ""},
      {missingAlpha, "Cannot open texture file with alpha channel \"nowhere.png\"", ""},
      {mismatch, "Alpha channel \"small.png\" does not match texture \"big.png\"\n8, 8, 4, 4, 21, 21", ""},
      {junkBase, "Alpha channel \"small.png\" does not match texture \"junk.png\"\n0, 0, 4, 4, 0, 21",
       "Error loading base texture \"junk.png\"\n"},
  };
  for (const auto& c : cases) {
    log.clear();
    EXPECT_EQ(LoadError({c.params}), c.error);
    if (!c.logged.empty()) {
      EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    }
    // Taken files come back for the next case.
    Put("big.png", Solid(Picture::PNG, 8, 8, 0xFFFFFFFF));
    Put("junk.png", std::vector<uint8_t>{'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'});
  }
}

TEST_F(TextureTest, UndecodablePictureLeavesAnEntryWithoutTexture) {
  Put("bad.png", std::vector<uint8_t>(40, 0x55));
  Put("good.png", Solid(Picture::PNG, 4, 4, 0xFFFFFFFF));
  // Without an alpha picture an undecodable file is only logged. The entry stays, so users of the
  // name find it but must cope with a null texture, and the rest of the list still loads.
  PutList({Params("bad.png"), Params("good.png")});
  TextureManager tm(&files);
  const TextureEntry* bad = tm.FindTexture("bad.png");
  ASSERT_TRUE(bad);
  EXPECT_FALSE(bad->texture);
  EXPECT_TRUE(tm.FindTexture("good.png")->texture);
  EXPECT_NE(log.find(" failed with error D3DXERR_INVALIDDATA\r\nError loading texture \"bad.png\"\n"),
            std::string::npos)
      << log;
}

TEST_F(TextureTest, TexturesBeforeAFailureStay) {
  Put("a.png", Solid(Picture::PNG, 4, 4, 0xFFFFFFFF));
  PutList({Params("a.png"), Params("missing.png")});
  // The manager starts without a list and loads by an explicit call: had the constructor thrown,
  // there would be no object left to look into.
  TextureManager tm(nullptr);
  EXPECT_THROW(tm.LoadList(files), Error);
  EXPECT_TRUE(tm.FindTexture("a.png"));
  EXPECT_FALSE(tm.FindTexture("missing.png"));
}

TEST_F(TextureTest, ProgressPerItem) {
  std::vector<TEXTUREPARAMS> list;
  for (const char* n : {"0.png", "1.png", "2.png"}) {
    Put(n, Solid(Picture::PNG, 2, 2, 0xFFFFFFFF));
    list.push_back(Params(n));
  }
  PutList(list);
  std::vector<int> reports;
  // The hook stays installed beyond the manager and refers to a local vector, so it must be taken
  // out again before the test ends.
  SetLoadingProgressHook([&](int p) { reports.push_back(p); });
  TextureManager tm(&files);
  SetLoadingProgressHook(nullptr);
  // The values match i * 100 / (n + 1) after item i of n: three items give 25, 50 and 75, and the
  // list itself never reports 100.
  EXPECT_EQ(reports, (std::vector<int>{25, 50, 75}));
  EXPECT_EQ(tm.Files().size(), 3u);
}

TEST_F(TextureTest, ExplicitlyLoadableTextures) {
  Put("lazy.png", Solid(Picture::PNG, 8, 8, 0xFF00FF00));
  Put("eager.png", Solid(Picture::PNG, 8, 8, 0xFF00FF00));
  TEXTUREPARAMS lazy = Params("lazy.png");
  lazy.explicitly_loadable = 1;
  PutList({lazy, Params("eager.png")});
  TextureManager tm(&files);
  TextureEntry* e = tm.FindTexture("lazy.png");
  ASSERT_TRUE(e);
  EXPECT_FALSE(e->texture);
  // The steps run in order on one manager, each starting from the state the one before has left.
  // The logged text is compared with the whole log, so an empty one demands silence: repeated
  // calls, textures without the flag and unknown names change nothing.
  const struct {
    bool load;
    const char* name;
    bool hasTexture;
    std::string logged;
  } steps[] = {
      {true, "lazy.png", true, "Texture \"lazy.png\" successfuly loaded to VRAM\n"},
      {true, "lazy.png", true, ""},  // already loaded
      {false, "lazy.png", false, "Texture \"lazy.png\" unloaded from VRAM\n"},
      {false, "lazy.png", false, ""},
      {true, "lazy.png", true, "Texture \"lazy.png\" successfuly loaded to VRAM\n"},  // the bytes stay
      {true, "eager.png", true, ""},  // not explicitly loadable
      {false, "eager.png", true, ""},
      {true, "unknown.png", true, ""},
  };
  for (const auto& s : steps) {
    log.clear();
    if (s.load)
      tm.LoadToVideoMemory(s.name);
    else
      tm.UnloadFromVideoMemory(s.name);
    EXPECT_EQ(log, s.logged) << (s.load ? "load " : "unload ") << s.name;
    if (const TextureEntry* t = tm.FindTexture(s.name)) {
      EXPECT_EQ(t->texture != nullptr, s.hasTexture) << s.name;
    }
  }
  EXPECT_EQ(tm.FindTexture("lazy.png")->width, 8u);
}

TEST_F(TextureTest, TargetAliases) {
  auto target = std::make_unique<Target>(nullptr);
  target->SetTargetType(2, 6);  // half screen
  TextureManager tm(nullptr);
  // The aliases exist in a manager without any list, numbered 1 to 4, and are matched exactly,
  // case included.
  for (int i = 1; i <= 4; ++i) EXPECT_TRUE(tm.FindTexture("<Target " + std::to_string(i) + ">"));
  EXPECT_FALSE(tm.FindTexture("<Target 5>"));
  EXPECT_FALSE(tm.FindTexture("<target 2>"));
  const TextureEntry* alias = tm.FindTexture("<Target 2>");
  EXPECT_EQ(alias->texture, target->Slot(2)->texture);
  EXPECT_EQ(alias->width, 16u);
  EXPECT_FALSE(tm.FindTexture("<Target 1>")->texture);
  // The same alias pointer is used through release, restore and destruction: the entry stays put
  // and only its texture comes and goes. Code may hold on to the entry but has to read its texture
  // anew.
  target->ReleaseDeviceObjects();
  EXPECT_FALSE(alias->texture);
  target->RestoreDeviceObjects();
  EXPECT_TRUE(alias->texture);
  target.reset();
  EXPECT_FALSE(alias->texture);
}

TEST_F(TextureTest, ReplacedByNameAndUnloadedByContainer) {
  // Two textures from the program's own archive (container ""), one replaced from a container file.
  Put("own.png", Solid(Picture::PNG, 4, 4, 0xFFFFFFFF));
  Put("shared.png", Solid(Picture::PNG, 4, 4, 0xFFFFFFFF));
  PutList({Params("own.png"), Params("shared.png")});
  TextureManager tm(&files);

  const std::string listText = WriteTextureList({Params("shared.png"), Params("extra.png")});
  std::vector<ArchiveFile> packed = {
      {"textures.bin", std::vector<uint8_t>(listText.begin(), listText.end())},
      {"shared.png", Solid(Picture::PNG, 8, 8, 0xFFFFFFFF)},
      {"extra.png", Solid(Picture::PNG, 4, 4, 0xFFFFFFFF)},
  };
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("kes-render-" + std::to_string(::getpid()) + ".dat")).string();
  WriteContainerFile(path, "", WriteStoredArchive(packed));
  FileTable other;
  other.Load(path, path);
  // LoadList runs after the file is gone, so it cannot go back to the path for the bytes.
  std::filesystem::remove(path);
  tm.LoadList(other);
  EXPECT_EQ(tm.FindTexture("shared.png")->width, 8u);
  EXPECT_EQ(tm.FindTexture("shared.png")->container, path);

  // Unloading removes the replacement but does not bring back the texture it replaced, so
  // shared.png is gone altogether.
  tm.UnloadContainer(path);
  EXPECT_TRUE(tm.FindTexture("own.png"));
  EXPECT_FALSE(tm.FindTexture("shared.png"));
  EXPECT_FALSE(tm.FindTexture("extra.png"));
  tm.UnloadContainer("");
  // Files does not count the aliases: it is empty here while the one below is still found.
  EXPECT_TRUE(tm.Files().empty());
  EXPECT_TRUE(tm.FindTexture("<Target 1>"));
}

TEST_F(TextureTest, ListOfAnotherTypeLoadsNothing) {
  Put("a.png", Solid(Picture::PNG, 4, 4, 0xFFFFFFFF));
  const std::string rec = FormatRecord(NewRecord("ShaderList"));
  // A well-formed record of another type is passed over without an exception, leaving no entries.
  files.Insert("textures.bin").assign(rec.begin(), rec.end());
  TextureManager tm(&files);
  EXPECT_TRUE(tm.Files().empty());
}

}  // namespace
}  // namespace kes::testing
