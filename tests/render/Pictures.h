/*
 * Turns ARGB pixels into the bytes of a picture file without touching the disk. The pixels are
 * reordered to RGBA and handed to the stb writer for the chosen type, whose callback collects the
 * output in a vector; DDS takes its own path straight from ARGB.
 */
#pragma once
// Picture files in memory for the texture tests, written by stb_image_write.
#include <stb_image_write.h>

#include <cstdint>
#include <string>
#include <vector>

#include "render/TextureManager.h"

namespace kes::testing {

enum class Picture { BMP, PNG, TGA, JPG, DDS };

// The writer may call this several times for one picture, so it appends and never replaces.
inline void AppendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  const auto* p = static_cast<const uint8_t*>(data);
  out->insert(out->end(), p, p + size);
}

// argb pixels (rows from the top) as a picture file of the given type.
inline std::vector<uint8_t> EncodePicture(Picture type, int w, int h, const std::vector<uint32_t>& argb) {
  std::vector<uint8_t> out;
  if (type == Picture::DDS) return MakeArgbDds(static_cast<uint32_t>(w), static_cast<uint32_t>(h), argb);
  std::vector<uint8_t> rgba;
  for (uint32_t c : argb) {
    // The bytes must go out as R, G, B, A whatever the machine's byte order: 0x80FF4020 becomes FF
    // 40 20 80.
    rgba.push_back(static_cast<uint8_t>(c >> 16));
    rgba.push_back(static_cast<uint8_t>(c >> 8));
    rgba.push_back(static_cast<uint8_t>(c));
    rgba.push_back(static_cast<uint8_t>(c >> 24));
  }
  switch (type) {
    case Picture::BMP: {
      std::vector<uint8_t> rgb;
      // Three channels are written, so alpha is lost in a BMP.
      for (size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
      stbi_write_bmp_to_func(AppendBytes, &out, w, h, 3, rgb.data());
      break;
    }
    case Picture::PNG: stbi_write_png_to_func(AppendBytes, &out, w, h, 4, rgba.data(), w * 4); break;
    case Picture::TGA: stbi_write_tga_to_func(AppendBytes, &out, w, h, 4, rgba.data()); break;
    // JPEG is lossy even at quality 95 and drops alpha, so decoded pixels need a tolerance.
    case Picture::JPG: stbi_write_jpg_to_func(AppendBytes, &out, w, h, 4, rgba.data(), 95); break;
    case Picture::DDS: break;
  }
  return out;
}

inline std::vector<uint8_t> Solid(Picture type, int w, int h, uint32_t argb) {
  return EncodePicture(type, w, h, std::vector<uint32_t>(static_cast<size_t>(w) * h, argb));
}

}  // namespace kes::testing
