// kestrane-shasm: shader assembly text to token files and back.
//   kestrane-shasm IN.psh -o OUT.bin [--no-check]   assemble (and validate) IN
//   kestrane-shasm --disassemble IN.bin [-o OUT]     write IN's tokens as text (stdout without -o)
//   kestrane-shasm --list OUT.bin IN...              write the shader list ("shaders.bin") of the
//                                                     token files IN, named by their file names
// Exit status: 0 done, 1 bad input or output file, 2 usage.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "gfx/Shader.h"
#include "gfx/ShaderAsm.h"
#include "render/ShaderManager.h"
#include "../ToolFiles.h"

namespace {

// Returns the exit status, so callers can print the text and leave with a single "return Usage()".
int Usage() {
  std::fputs(
      "usage: kestrane-shasm IN -o OUT [--no-check]\n       kestrane-shasm --disassemble IN [-o OUT]\n"
      "       kestrane-shasm --list OUT IN...\n",
      stderr);
  return 2;
}

bool ReadFile(const std::string& path, std::string* data) {
  const std::string error = kes::tools::ReadRegularFile(path, *data);
  if (!error.empty()) std::fprintf(stderr, "kestrane-shasm: cannot read %s: %s\n", path.c_str(), error.c_str());
  return error.empty();
}

bool WriteFile(const std::string& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  // The stream buffers its output, so without the flush a full disk might show only in the
  // destructor, where the error would be lost.
  return static_cast<bool>(out.flush());
}

// The list names each token file by its file name; a file is a pixel shader when its version
// token says so. Vertex shaders get no constant loads.
int WriteList(int argc, char** argv) {
  if (argc < 4) return Usage();
  std::vector<kes::ShaderListItem> items;
  for (int i = 3; i < argc; ++i) {
    const std::string path = argv[i];
    std::string data;
    if (!ReadFile(path, &data)) return 1;
    uint32_t version = 0;
    if (data.size() >= 4) std::memcpy(&version, data.data(), 4);
    const uint32_t kind = version & 0xFFFF0000u;
    if (data.size() < 4 || data.size() % 4 || (kind != 0xFFFF0000u && kind != 0xFFFE0000u)) {
      std::fprintf(stderr, "kestrane-shasm: %s: not a shader token file\n", path.c_str());
      return 1;
    }
    const size_t slash = path.find_last_of('/');
    items.push_back({slash == std::string::npos ? path : path.substr(slash + 1), kind == 0xFFFF0000u, {}});
  }
  const std::string record = kes::WriteShaderList(items);
  if (!WriteFile(argv[2], record.data(), record.size())) {
    std::fprintf(stderr, "kestrane-shasm: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--list") == 0) return WriteList(argc, argv);
  std::string in, out;
  bool disassemble = false, check = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--disassemble" || a == "-d") {
      disassemble = true;
    } else if (a == "--no-check") {
      check = false;
    } else if (a == "-o") {
      if (++i >= argc || !out.empty()) return Usage();
      out = argv[i];
    } else if (!a.empty() && a[0] == '-') {
      return Usage();
    } else {
      if (!in.empty()) return Usage();
      in = a;
    }
  }
  if (in.empty() || (!disassemble && out.empty())) return Usage();
  std::string data;
  if (!ReadFile(in, &data)) return 1;
  std::string error;
  if (disassemble) {
    if (data.size() % 4) {
      std::fprintf(stderr, "kestrane-shasm: %s: size is not a multiple of 4 bytes\n", in.c_str());
      return 1;
    }
    std::vector<uint32_t> words(data.size() / 4);
    if (!words.empty()) std::memcpy(words.data(), data.data(), data.size());
    std::string text;
    if (!kes::gfx::DisassembleShader(words.data(), words.size(), &text, &error)) {
      std::fprintf(stderr, "kestrane-shasm: %s: %s\n", in.c_str(), error.c_str());
      return 1;
    }
    if (out.empty()) {
      std::fwrite(text.data(), 1, text.size(), stdout);
      return 0;
    }
    if (!WriteFile(out, text.data(), text.size())) {
      std::fprintf(stderr, "kestrane-shasm: cannot write %s\n", out.c_str());
      return 1;
    }
    return 0;
  }
  std::vector<uint32_t> tokens;
  if (!kes::gfx::AssembleShader(data, &tokens, &error)) {
    std::fprintf(stderr, "kestrane-shasm: %s: %s\n", in.c_str(), error.c_str());
    return 1;
  }
  if (check) {
    kes::gfx::ParsedShader parsed;
    const bool pixel = (tokens[0] & 0xFFFF0000u) == 0xFFFF0000u;
    const kes::Result r = pixel ? kes::gfx::ParsePixelShader(tokens.data(), tokens.size(), &parsed)
                                : kes::gfx::ParseVertexShader(tokens.data(), tokens.size(), &parsed);
    if (r != kes::res::OK) {
      std::fprintf(stderr, "kestrane-shasm: %s: the device refuses this shader\n", in.c_str());
      return 1;
    }
  }
  if (!WriteFile(out, tokens.data(), tokens.size() * 4)) {
    std::fprintf(stderr, "kestrane-shasm: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}
