/*
 * Reads the modes of display 0 from SDL and reduces each pixel format to a depth in bits.
 */
#include "platform/DisplayModes.h"

#include <SDL.h>

namespace kes {
namespace {

VideoMode FromSdl(const SDL_DisplayMode& m) {
  VideoMode v{m.w, m.h, m.refresh_rate, 0};
  // FourCC formats fail this test and keep depth 0.
  if (SDL_ISPIXELFORMAT_PACKED(m.format) || SDL_ISPIXELFORMAT_ARRAY(m.format)) {
    const int bytes = SDL_BYTESPERPIXEL(m.format), bits = SDL_BITSPERPIXEL(m.format);
    // Padding counts towards the depth: XRGB8888 has 24 colour bits in 4 bytes and gives 32.
    if (bytes == 4 && bits >= 24) v.depth = 32;
    else if (bytes == 3 && bits == 24) v.depth = 24;
    else if (bytes == 2 && (bits == 16 || bits == 15)) v.depth = bits;
  }
  return v;
}

}  // namespace

std::vector<VideoMode> ListVideoModes() {
  std::vector<VideoMode> modes;
  // An SDL error gives a negative n, so the list stays empty.
  const int n = SDL_GetNumDisplayModes(0);
  for (int i = 0; i < n; ++i) {
    SDL_DisplayMode m{};
    if (SDL_GetDisplayMode(0, i, &m) == 0 && m.w > 0 && m.h > 0) modes.push_back(FromSdl(m));
  }
  return modes;
}

VideoMode DesktopVideoMode() {
  SDL_DisplayMode m{};
  if (SDL_GetDesktopDisplayMode(0, &m) != 0) return {};
  return FromSdl(m);
}

}  // namespace kes
