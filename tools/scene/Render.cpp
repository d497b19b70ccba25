/*
 * Turns command words into a BMP file on disk. Arguments are parsed and checked in full before any
 * content is loaded, so bad usage costs no work and returns 2. After that the folder goes into a
 * file table, the preview draws the scene into its back buffer, and the pixels are repacked,
 * encoded in memory and written in one go. Failures past the parsing stage leave as exceptions,
 * which main turns into status 1.
 */
#include "Render.h"

#include <stb_image_write.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "archive/FileTable.h"
#include "scene/ScenePreview.h"

namespace kes::scenetool {

const char* const kRenderUsage =
    "  kestrane-scene render DIR SCENE [--time MS] [--camera N] [--size WxH] -o FRAME.bmp\n"
    "      Loads DIR as the engine loads its container (targets, textures, shaders, scenes) and\n"
    "      writes the frame of SCENE at scene-effect time MS (default 0) seen by camera N\n"
    "      (default 0) at W x H pixels (default 640x480) as a 24-bit BMP file.\n";

namespace {

// Not derived from std::exception, so it must be caught inside Render; the handlers in main would
// not match it.
struct Usage {
  std::string message;
};

int32_t ParseInt(const std::string& option, const std::string& text) {
  size_t used = 0;
  long value = 0;
  try {
    value = std::stol(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  // An empty text needs its own test, because there used and the size are both 0. "12ab" stops at
  // used = 2 of 4 and is refused.
  if (used != text.size() || text.empty() || value < INT32_MIN || value > INT32_MAX)
    throw Usage{option + " needs an integer, not \"" + text + "\""};
  return static_cast<int32_t>(value);
}

void ParseSize(const std::string& text, uint32_t* w, uint32_t* h) {
  const size_t x = text.find('x');
  if (x == std::string::npos) throw Usage{"--size needs WxH, not \"" + text + "\""};
  const int32_t width = ParseInt("--size", text.substr(0, x)), height = ParseInt("--size", text.substr(x + 1));
  // The range is checked while the values are still signed; after the cast to uint32_t, -1 would
  // be a huge size.
  if (width < 1 || height < 1 || width > 4096 || height > 4096) throw Usage{"--size must lie within 1x1 .. 4096x4096"};
  *w = static_cast<uint32_t>(width);
  *h = static_cast<uint32_t>(height);
}

// The encoder may call this many times for one image, so each piece is appended to the string
// behind context.
void AppendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::string*>(context);
  out->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

}  // namespace

int Render(const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  int32_t time = 0, camera = 0;
  uint32_t width = 640, height = 480;
  std::string out;
  try {
    for (size_t i = 0; i < args.size(); ++i) {
      const std::string& a = args[i];
      // Advances the loop's own index, so the word after an option is never read as an option
      // itself: "--time -5" gives -5.
      auto value = [&]() -> const std::string& {
        if (i + 1 >= args.size()) throw Usage{a + " needs a value"};
        return args[++i];
      };
      if (a == "--time")
        time = ParseInt(a, value());
      else if (a == "--camera")
        camera = ParseInt(a, value());
      else if (a == "--size")
        ParseSize(value(), &width, &height);
      else if (a == "-o")
        out = value();
      else if (!a.empty() && a[0] == '-')
        throw Usage{"unknown option " + a};
      else
        positional.push_back(a);
    }
    if (positional.size() != 2) throw Usage{"render takes a folder and a scene name"};
    if (out.empty()) throw Usage{"no output file given (-o FRAME.bmp)"};
  } catch (const Usage& e) {
    std::fprintf(stderr, "kestrane-scene: %s\nUsage:\n%s", e.message.c_str(), kRenderUsage);
    return 2;
  }

  FileTable files;
  LoadFolder(positional[0], files);
  ScenePreview preview(files, width, height);
  // The lower-case form of the name is tried first, then the spelling as given.
  Scene* scene = preview.Scenes().FindScene(LowerCaseName(positional[1]));
  if (!scene) scene = preview.Scenes().FindScene(positional[1]);
  if (!scene) throw std::runtime_error("Scene \"" + positional[1] + "\" not found");
  preview.Render(*scene, time, camera);
  const std::vector<uint32_t> argb = preview.ReadBackBuffer();
  std::string rgb;
  rgb.reserve(argb.size() * 3);
  // Keeps red, green and blue in that order and drops the top byte: 0x00FF8040 becomes FF 80 40.
  for (uint32_t c : argb) rgb += {static_cast<char>(c >> 16), static_cast<char>(c >> 8), static_cast<char>(c)};
  std::string bmp;
  if (!stbi_write_bmp_to_func(AppendBytes, &bmp, static_cast<int>(width), static_cast<int>(height), 3, rgb.data()))
    throw std::runtime_error("Cannot encode the frame");
  std::FILE* f = std::fopen(out.c_str(), "wb");
  const bool written = f && std::fwrite(bmp.data(), 1, bmp.size(), f) == bmp.size();
  // Closing flushes buffered data, so a full disk may show only here. It also runs after a short
  // write, so the handle is released before the throw below.
  if (f && std::fclose(f) != 0) throw std::runtime_error("Cannot write " + out);
  if (!written) throw std::runtime_error("Cannot write " + out);
  std::printf("%s: %s at %d ms, camera %d, %ux%u\n", out.c_str(), positional[1].c_str(), time, camera, width, height);
  return 0;
}

}  // namespace kes::scenetool
