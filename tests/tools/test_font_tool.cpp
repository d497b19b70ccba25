// kestrane-font as a program: its answers to bad arguments, and its picture and letter table
// drawn through SetFont and DrawText reading back as FreeType's own rendering of the string.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../render/RenderTest.h"
#include "ToolTestSupport.h"
#include "archive/FileTable.h"
#include "archive/Records.h"
#include "effects/Text.h"
#include "render/Target.h"
#include "render/TextureManager.h"
#include "script/PythonApi.h"
#include "script/ScriptHost.h"

namespace kes::testing {
namespace {

namespace fs = std::filesystem;

// Runs the font tool as a child process that writes into a temporary folder, and judges it by its
// exit status and the files it leaves. The simpler tests give it bad command lines or compare
// letter widths between two generated tables. The drawing test puts the generated files into a
// file table, lets a script set the font and the text, draws the effect and compares the target
// with a canvas filled by FreeType. That test depends on its order: files before the texture
// manager, the script before the effect, and graphics objects released before the fixture tears
// down.
constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Binary mode keeps the picture's bytes as they are. A file that cannot be opened gives an empty
// string and no error, so callers have to check for that themselves.
std::string Read(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

class FontTool : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    std::string templ = (fs::temp_directory_path() / "font-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so it needs the writable buffer of a named
    // string. The result points into that buffer and is copied into dir_ before templ goes away.
    dir_ = mkdtemp(templ.data());
  }
  void TearDown() override {
    // With an error code remove_all reports failure without throwing, so a folder that cannot be
    // removed does not keep the base class from tearing down.
    std::error_code ec;
    fs::remove_all(dir_, ec);
    RenderTest::TearDown();
  }
  // The tool's exit status for the arguments (words apart by spaces); its stderr in err_.
  int Run(const std::string& words) {
    // Words are split at white space without any quoting, so a path with a space in it would reach
    // the tool as two arguments. An empty string gives no arguments.
    std::vector<std::string> args;
    std::istringstream in(words);
    for (std::string w; in >> w;) args.push_back(w);
    const test::ToolRun run = test::RunTool("kestrane-font", args);
    err_ = run.err;
    return run.exitCode;
  }
  std::string err_;
  fs::path dir_;
};

// Status 2 stands for a command line of the wrong shape (an option missing or unknown), status 1
// for a well-formed one whose values or font cannot be used.
TEST_F(FontTool, RefusesBadArguments) {
  const std::string o = " -o " + dir_.string();
  const struct {
    std::string args;
    int exitCode;
  } cases[] = {
      {"", 2},
      {std::string(kFont) + o, 2},                              // no size
      {std::string(kFont) + " --size 24", 2},                   // no output folder
      {std::string(kFont) + " --size 24 --bold" + o, 2},
      {std::string(kFont) + " --size 2" + o, 1},
      {std::string(kFont) + " --size 24 --chars 0-5" + o, 1},  // code 0 is never drawn
      {std::string(kFont) + " --size 24 --chars 65-300" + o, 1},
      {std::string(kFont) + " --size 24 --chars 90-65" + o, 1},
      {std::string(kFont) + " --size 24 --chars 65,,66" + o, 1},
      {std::string(kFont) + " --size 24 --aspect 4" + o, 1},
      {std::string(kFont) + " --size 24 --aspect 0:3" + o, 1},
      {"/nonexistent.ttf --size 24" + o, 1},
      {(dir_ / "bogus.ttf").string() + " --size 24" + o, 1},  // not a font
  };
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // first run opens the file.
  std::ofstream(dir_ / "bogus.ttf") << "not a font";
  for (const auto& c : cases) EXPECT_EQ(Run(c.args), c.exitCode) << c.args << "\n" << err_;
  EXPECT_FALSE(fs::exists(dir_ / "dejavusans_24.png"));
}

// The number after "key = " in a letter table, or the width of a letter ("(\"M\", x, y, w, h)").
int TableValue(const std::string& table, const std::string& key) {
  const size_t at = table.find(key);
  if (at == std::string::npos) return -1;
  if (key[0] != '(') return std::atoi(table.c_str() + at + key.size());
  // Steps to just past the third comma, where the width stands. In ("M", 10, 20, 18, 30) the
  // commas after "M", 10 and 20 are counted and atoi reads 18. A key that itself holds a comma
  // would shift the count.
  size_t p = at;
  for (int commas = 0; commas < 3; ++p) commas += table[p] == ',';
  return std::atoi(table.c_str() + p);
}

TEST_F(FontTool, AspectNarrowsTheGlyphsForWideTargets) {
  if (!fs::exists(kFont)) GTEST_SKIP() << kFont << " is not installed";
  const std::string o = " --chars 65-90 -o " + dir_.string();
  ASSERT_EQ(Run(std::string(kFont) + " --size 48 --name square" + o), 0) << err_;
  ASSERT_EQ(Run(std::string(kFont) + " --size 48 --aspect 4:3 --name wide" + o), 0) << err_;
  const std::string square = Read(dir_ / "square.py"), wide = Read(dir_ / "wide.py");
  // The aspect may change widths only, so both tables must agree on the height of a line.
  EXPECT_EQ(TableValue(wide, "LINE_HEIGHT = "), TableValue(square, "LINE_HEIGHT = "));
  EXPECT_NE(wide.find("ASPECT = 1.33333"), std::string::npos) << wide;
  for (const char* letter : {"(\"M\"", "(\"W\"", "(\"O\""}) {
    const int w = TableValue(wide, letter), s = TableValue(square, letter);
    // The integer division rounds down and the tool may round otherwise, hence the tolerance of
    // one pixel: a square width of 41 gives 123 / 4 = 30, and 29 to 31 pass.
    EXPECT_NEAR(w, s * 3 / 4, 1) << letter << " " << s;
  }
}

// FreeType's rendering of code at size px, placed with its cell's top left at (x, y) on a
// canvas of edge × edge coverage values, cut to the cell (advance × lineHeight).
void RenderReference(FT_Face face, int code, int x, int y, int baseline, int lineHeight, int edge,
                     std::vector<int>& canvas, int* advance) {
  ASSERT_EQ(FT_Load_Char(face, static_cast<FT_ULong>(code), FT_LOAD_RENDER), 0);
  // The slot belongs to the face and is reused by the next load, so it is read out at once. Its
  // advance is in 1/64 pixel, and adding 32 before the shift rounds to nearest: 1000 gives 1032 >>
  // 6 = 16.
  const FT_GlyphSlot g = face->glyph;
  *advance = static_cast<int>((g->advance.x + 32) >> 6);
  for (unsigned r = 0; r < g->bitmap.rows; ++r)
    for (unsigned c = 0; c < g->bitmap.width; ++c) {
      // bitmap_top counts upwards from the baseline while rows count downwards: with baseline 20
      // and bitmap_top 18 the first bitmap row lands in cell row 2.
      const int cx = g->bitmap_left + static_cast<int>(c), cy = baseline - g->bitmap_top + static_cast<int>(r);
      if (cx < 0 || cx >= *advance || cy < 0 || cy >= lineHeight || x + cx >= edge || y + cy >= edge) continue;
      canvas[static_cast<size_t>(y + cy) * static_cast<size_t>(edge) + static_cast<size_t>(x + cx)] =
          g->bitmap.buffer[static_cast<ptrdiff_t>(r) * g->bitmap.pitch + c];
    }
}

// Evaluates in __main__ and gives -1 on failure, with the Python error cleared so that it cannot
// disturb a later call. The module and its dictionary are borrowed references, so only the result
// is released. The interpreter must still be running.
long PyInt(const char* expression) {
  PyObject* main = PyModule_GetDict(PyImport_AddModule("__main__"));
  PyObject* v = PyRun_String(expression, Py_eval_input, main, main);
  const long n = v ? PyLong_AsLong(v) : -1;
  Py_XDECREF(v);
  PyErr_Clear();
  return n;
}

TEST_F(FontTool, DrawnOutputReadsBackAsFreeTypesRendering) {
  if (!fs::exists(kFont)) GTEST_SKIP() << kFont << " is not installed";
  ASSERT_EQ(Run(std::string(kFont) + " --size 24 --chars 32-126 --texture-list -o " + dir_.string()), 0)
      << err_;

  // The picture, its texture list and the letter table as a script module of a file table.
  FileTable files;
  for (const char* name : {"dejavusans_24.png", "dejavusans_24.py", "textures.bin"}) {
    const std::string bytes = Read(dir_ / name);
    ASSERT_FALSE(bytes.empty()) << name;
    files.Insert(name).assign(bytes.begin(), bytes.end());
  }
  FieldMap scripts = NewRecord("ScriptList");
  SetText(scripts, "dejavusans_24.py", "");
  const std::string scriptList = FormatRecord(scripts);
  files.Insert("scripts.bin").assign(scriptList.begin(), scriptList.end());

  constexpr int kEdge = 512;  // a square screen: letters LINE_HEIGHT pixels high show texels 1:1
  Create(kEdge, kEdge);
  auto target = std::make_unique<kes::Target>(nullptr);
  auto textures = std::make_unique<TextureManager>(&files);
  ASSERT_TRUE(textures->FindTexture("dejavusans_24.png") && textures->FindTexture("dejavusans_24.png")->texture);
  // Font and letters are global, so what an earlier test left is dropped before the count and the
  // positions are checked.
  TheFont() = Font{};
  DeleteAllLetters();
  // The text is pasted into a single-quoted Python literal, so it must not hold a quote or a
  // backslash, and its characters must lie in the range 32-126 generated above.
  const std::string text = "Kestrane {42}, Wavy & jolly!";
  ScriptServices services;
  services.files = &files;
  auto host = std::make_unique<ScriptHost>(std::move(services));
  ASSERT_TRUE(host->Running());
  ScriptHost::RunStatement("kx.SetFont(TEXTURE, LETTERS)\nkx.DrawText((16 / 512.0, 32 / 512.0), LINE_HEIGHT / 512.0, '" +
                           text + "')\n");
  // These have to be read before the host is reset, while the script's names can still be
  // evaluated. The letters are looked at afterwards and must outlast it.
  const int lineHeight = static_cast<int>(PyInt("LINE_HEIGHT")), baseline = static_cast<int>(PyInt("BASELINE"));
  host.reset();
  ASSERT_EQ(TheLetters().size(), text.size()) << log;

  std::unique_ptr<Effect> effect = TheEffectRegistry().CreateEffect("Text", 0, 1000, 0, {});
  target->BeginFrame();
  DefaultStates defaults;
  defaults.Apply(0);
  effect->Draw(0);
  End();
  const std::vector<uint32_t> drawn = ReadTarget();

  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Face(library, kFont, 0, &face), 0);
  FT_Set_Pixel_Sizes(face, 0, 24);
  std::vector<int> reference(static_cast<size_t>(kEdge) * kEdge, 0);
  for (size_t i = 0; i < text.size(); ++i) {
    const Letter& l = TheLetters()[i];
    // The cast cuts off fractions. It relies on positions that are whole pixels: 16 / 512 is exact
    // in binary, and times 512 it is 16 again.
    const int left = static_cast<int>(kEdge * l.x0), top = static_cast<int>(kEdge * l.y0);
    int advance = 0;
    RenderReference(face, static_cast<unsigned char>(text[i]), left, top, baseline, lineHeight, kEdge, reference,
                    &advance);
    // Each letter is its character's advance wide and one line high, the next one right after.
    EXPECT_EQ(static_cast<int>(kEdge * l.x1) - left, advance) << text[i];
    EXPECT_EQ(static_cast<int>(kEdge * l.y1) - top, lineHeight) << text[i];
  }
  FT_Done_FreeType(library);

  int wrong = 0, inked = 0;
  for (int y = 0; y < kEdge; ++y)
    for (int x = 0; x < kEdge; ++x) {
      const size_t i = static_cast<size_t>(y) * kEdge + static_cast<size_t>(x);
      const int want = reference[i];
      inked += want > 128;
      const uint32_t grey = static_cast<uint32_t>(want) * 0x010101u;
      // The right side of && runs only for a pixel that differs, so wrong counts all mismatches
      // while just the first five are printed.
      if (!NearRgb(drawn[i], grey, 8) && wrong++ < 5)
        ADD_FAILURE() << "(" << x << ", " << y << ") drawn " << Hex(drawn[i]) << ", FreeType " << want;
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(inked, 1000);  // the string has ink to compare
  effect.reset();
  textures.reset();
  target.reset();
}

}  // namespace
}  // namespace kes::testing
