#pragma once
// The game's scene as the start-up pictures show it: a wall of bricks, a ball and a palette on a
// night-blue backdrop, in design coordinates 0..800 x 0..600.
#include <cmath>
#include <cstdint>

namespace kes::picture {

struct Rgb {
  float r, g, b;
};

inline Rgb Mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

// The colour at design coordinates (x, y) in 0..800 x 0..600.
inline Rgb Shade(float x, float y) {
  // Night-blue backdrop, lighter towards the top.
  Rgb c = Mix({0.10f, 0.13f, 0.28f}, {0.02f, 0.03f, 0.08f}, y / 600.0f);
  // Bricks: six rows of twelve, each row its own hue, with a darker mortar line.
  if (y >= 60 && y < 210 && x >= 40 && x < 760) {
    const int row = static_cast<int>((y - 60) / 25);
    const float offset = (row % 2) ? 30.0f : 0.0f;
    const float bx = std::fmod(x - 40 + offset, 60.0f), by = std::fmod(y - 60, 25.0f);
    static const Rgb hues[6] = {{0.85f, 0.25f, 0.20f}, {0.90f, 0.55f, 0.15f}, {0.90f, 0.80f, 0.20f},
                                {0.30f, 0.75f, 0.35f}, {0.25f, 0.55f, 0.90f}, {0.60f, 0.35f, 0.85f}};
    if (bx > 2 && by > 2) {
      const float light = 1.0f - 0.35f * (by / 25.0f);
      c = {hues[row].r * light, hues[row].g * light, hues[row].b * light};
    }
  }
  // The ball, with a highlight.
  const float dx = x - 470, dy = y - 300, d = std::sqrt(dx * dx + dy * dy);
  if (d < 14) {
    const float h = std::sqrt((x - 465) * (x - 465) + (y - 295) * (y - 295)) / 14.0f;
    c = Mix({1.0f, 1.0f, 0.95f}, {0.55f, 0.58f, 0.65f}, h > 1 ? 1 : h);
  }
  // The palette.
  if (y >= 390 && y < 404 && x >= 340 && x < 460) {
    const float t = (y - 390) / 14.0f;
    c = Mix({0.95f, 0.85f, 0.55f}, {0.55f, 0.40f, 0.20f}, t);
  }
  // Band of the progress bar, kept dark and plain.
  if (y >= 430 && y < 474 && x >= 38 && x < 763) c = {0.05f, 0.05f, 0.07f};
  return c;
}

inline uint8_t Byte(float v) { return static_cast<uint8_t>(v <= 0 ? 0 : v >= 1 ? 255 : v * 255.0f + 0.5f); }

}  // namespace kes::picture
