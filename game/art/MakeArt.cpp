// quillmoor-art: draws the game's textures (bricks, palette, ball, hall, menu pieces, particles)
// and writes them as PNG files into one folder. Textures are square (the texture loader takes
// no other shape): pieces with a wide face are designed at that face's size and stored stretched
// to a square, which the face's texture mapping undoes. Every value comes from fixed formulas and a
// fixed-seed hash, so two builds write the same bytes.
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Rgba {
  float r = 0, g = 0, b = 0, a = 1;
};

Rgba Mix(Rgba x, Rgba y, float t) {
  return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}
Rgba Scale(Rgba c, float k) { return {c.r * k, c.g * k, c.b * k, c.a}; }
Rgba Hex(uint32_t rgb) {
  return {((rgb >> 16) & 255) / 255.0f, ((rgb >> 8) & 255) / 255.0f, (rgb & 255) / 255.0f, 1};
}

// Value noise from an integer hash: smooth, tileable over the given period.
float Hash(int x, int y, int seed) {
  uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
               static_cast<uint32_t>(seed) * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return static_cast<float>((h ^ (h >> 16)) & 0xFFFFFF) / 16777215.0f;
}
float Noise(float x, float y, int period, int seed) {
  int xi = static_cast<int>(std::floor(x)), yi = static_cast<int>(std::floor(y));
  float fx = x - xi, fy = y - yi;
  auto at = [&](int i, int j) { return Hash(((i % period) + period) % period, ((j % period) + period) % period, seed); };
  float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  float top = at(xi, yi) + (at(xi + 1, yi) - at(xi, yi)) * sx;
  float bottom = at(xi, yi + 1) + (at(xi + 1, yi + 1) - at(xi, yi + 1)) * sx;
  return top + (bottom - top) * sy;
}
// Several octaves, 0..1, tileable when size is a multiple of the base cell.
float Fractal(float u, float v, int cells, int seed) {
  float sum = 0, weight = 0, amp = 1;
  for (int o = 0; o < 4; ++o) {
    int period = cells << o;
    sum += amp * Noise(u * period, v * period, period, seed + o);
    weight += amp;
    amp *= 0.5f;
  }
  return sum / weight;
}

class Image {
 public:
  Image(int w, int h) : w_(w), h_(h), px_(static_cast<size_t>(w) * h) {}
  int W() const { return w_; }
  int H() const { return h_; }
  Rgba& At(int x, int y) { return px_[static_cast<size_t>(y) * w_ + x]; }
  template <class F>
  void Fill(F f) {
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) At(x, y) = f((x + 0.5f) / w_, (y + 0.5f) / h_, x, y);
  }
  // Textures must be square: a wide picture is stretched to a square of its width (bilinear in
  // y), and the mesh it is mapped on gives it its aspect back.
  bool Write(const std::string& path) const {
    const int s = std::max(w_, h_);
    std::vector<uint8_t> bytes(static_cast<size_t>(s) * s * 4);
    for (int y = 0; y < s; ++y) {
      const float sy = std::clamp((y + 0.5f) * h_ / s - 0.5f, 0.0f, h_ - 1.0f);
      const int y0 = static_cast<int>(sy), y1 = std::min(y0 + 1, h_ - 1);
      const float t = sy - y0;
      for (int x = 0; x < s; ++x) {
        const int sx = x * w_ / s;
        const Rgba a = px_[static_cast<size_t>(y0) * w_ + sx], b = px_[static_cast<size_t>(y1) * w_ + sx];
        const Rgba p = Mix(a, b, t);
        const float c[4] = {p.r, p.g, p.b, p.a};
        for (int k = 0; k < 4; ++k)
          bytes[(static_cast<size_t>(y) * s + x) * 4 + k] =
              static_cast<uint8_t>(std::lround(std::clamp(c[k], 0.0f, 1.0f) * 255.0f));
      }
    }
    return stbi_write_png(path.c_str(), s, s, 4, bytes.data(), s * 4) != 0;
  }

 private:
  int w_, h_;
  std::vector<Rgba> px_;
};

// Distance from the nearest edge of the unit rectangle, in pixels of a w x h image.
float EdgeDistance(float u, float v, int w, int h) {
  return std::min(std::min(u * w, (1 - u) * w), std::min(v * h, (1 - v) * h));
}

// A brick: base colour with a grain, a bevel lit from the top left, and `cracks` crack lines.
Image Brick(Rgba base, int seed, int cracks, bool rivets) {
  // Designed at 128 x 64 (the brick's face), stored square: the face's mapping stretches it back.
  const int w = 128, h = 64, rows = 128;
  Image img(w, rows);
  img.Fill([&](float u, float v, int, int) {
    float grain = Fractal(u, v * 0.5f, 4, seed);
    Rgba c = Scale(base, 0.82f + 0.3f * grain);
    const float bevel = 7.0f;
    float d = EdgeDistance(u, v, w, h);
    if (d < bevel) {
      // Which edge is nearest decides light (top, left) or shade (bottom, right).
      float left = u * w, right = (1 - u) * w, top = v * h, bottom = (1 - v) * h;
      float m = std::min(std::min(left, right), std::min(top, bottom));
      float light = (m == top || m == left) ? 1.45f : 0.55f;
      float t = 1 - d / bevel;
      c = Mix(c, Scale(c, light), t);
    }
    // A soft highlight band across the upper face.
    float band = std::exp(-std::pow((v - 0.3f) * 6.0f, 2.0f)) * 0.12f;
    c = Mix(c, Rgba{1, 1, 1, 1}, band);
    if (rivets) {
      for (float rx : {0.12f, 0.88f}) {
        for (float ry : {0.28f, 0.72f}) {
          float dx = (u - rx) * w, dy = (v - ry) * h, r = std::sqrt(dx * dx + dy * dy);
          if (r < 4.5f) c = Mix(Scale(base, 1.5f), Scale(base, 0.5f), std::clamp((dx + dy) / 9 + 0.5f, 0.0f, 1.0f));
        }
      }
    }
    c.a = 1;
    return c;
  });
  // Cracks: jagged dark polylines from an edge towards the middle.
  for (int k = 0; k < cracks; ++k) {
    float x = 20.0f + 88.0f * Hash(k, 1, seed + 7), y = k % 2 ? 2.0f : h - 3.0f;
    float dir = k % 2 ? 1.0f : -1.0f;
    for (int s = 0; s < 34; ++s) {
      for (int t = -1; t <= 1; ++t) {
        int px = static_cast<int>(x) + t;
        for (int py = static_cast<int>(y) * rows / h, end = py + rows / h; py < end; ++py)
          if (px >= 0 && px < w && py >= 0 && py < rows) img.At(px, py) = Scale(img.At(px, py), t == 0 ? 0.25f : 0.6f);
      }
      x += (Hash(k, s, seed + 11) - 0.5f) * 5.0f;
      y += dir * (0.8f + Hash(s, k, seed + 13));
      x = std::clamp(x, 2.0f, w - 3.0f);
      if (y < 1 || y > h - 2) break;
    }
  }
  return img;
}

Image Palette() {
  // Designed at 256 x 64, stored square.
  const int w = 256;
  Image img(w, w);
  img.Fill([&](float u, float v, int, int) {
    // A metal capsule: cylinder shading across v, rounded dark ends, a glowing centre stripe.
    float across = std::sin(v * 3.14159f);
    Rgba metal = Mix(Hex(0x2A3140), Hex(0xC8D2E0), std::pow(across, 1.6f));
    float spec = std::exp(-std::pow((v - 0.32f) * 9.0f, 2.0f));
    metal = Mix(metal, Rgba{1, 1, 1, 1}, spec * 0.7f);
    float stripe = std::exp(-std::pow((v - 0.62f) * 14.0f, 2.0f));
    metal = Mix(metal, Hex(0x39E0FF), stripe * 0.85f);
    float end = std::min(u, 1 - u) * w;
    if (end < 18) metal = Mix(Scale(metal, 0.45f), metal, end / 18.0f);
    metal.a = 1;
    return metal;
  });
  return img;
}

Image Ball() {
  const int s = 64;
  Image img(s, s);
  img.Fill([&](float u, float v, int, int) {
    float x = u * 2 - 1, y = v * 2 - 1, r2 = x * x + y * y;
    if (r2 >= 1) return Rgba{0, 0, 0, 0};
    float z = std::sqrt(1 - r2);
    // Light from the upper left, in front.
    float lx = -0.45f, ly = -0.55f, lz = 0.70f;
    float diffuse = std::max(0.0f, x * lx + y * ly + z * lz);
    float spec = std::pow(std::max(0.0f, z * 0.0f + (x * lx + y * ly + z * lz) * 2 * z - lz), 24.0f);
    Rgba c = Mix(Hex(0x3A2A10), Hex(0xFFE7A0), diffuse);
    c = Mix(c, Rgba{1, 1, 1, 1}, std::min(1.0f, spec));
    float rim = std::clamp((1 - std::sqrt(r2)) * 32.0f, 0.0f, 1.0f);  // anti-aliased edge
    c.a = rim;
    return c;
  });
  return img;
}

Image Floor() {
  const int s = 256;
  Image img(s, s);
  img.Fill([&](float u, float v, int, int) {
    // Four by four dark tiles with thin bright grout and a faint cloudy sheen.
    float tu = u * 4 - std::floor(u * 4), tv = v * 4 - std::floor(v * 4);
    float grout = std::min(std::min(tu, 1 - tu), std::min(tv, 1 - tv)) * 64;
    float cloud = Fractal(u, v, 4, 41);
    Rgba c = Mix(Hex(0x141A2C), Hex(0x26304C), cloud);
    int ti = static_cast<int>(u * 4), tj = static_cast<int>(v * 4);
    c = Scale(c, 0.9f + 0.2f * Hash(ti, tj, 5));
    if (grout < 1.5f) c = Mix(Hex(0x4A5A86), c, grout / 1.5f);
    return c;
  });
  return img;
}

Image Wall() {
  const int s = 256;
  Image img(s, s);
  img.Fill([&](float u, float v, int, int) {
    // Stone blocks in running bond: 4 rows of 2 blocks, shifted by half on odd rows.
    int row = static_cast<int>(v * 4);
    float bu = u * 2 + (row % 2) * 0.5f;
    float fu = bu - std::floor(bu), fv = v * 4 - row;
    float edge = std::min(std::min(fu * 128, (1 - fu) * 128), std::min(fv * 64, (1 - fv) * 64));
    float stone = Fractal(u, v, 4, 77);
    int block = static_cast<int>(std::floor(bu)) + row * 7;
    Rgba c = Scale(Mix(Hex(0x3B3F4E), Hex(0x6A6F82), stone), 0.85f + 0.25f * Hash(block, row, 3));
    if (edge < 3) c = Mix(Hex(0x1A1C24), c, edge / 3);
    else if (edge < 6 && (fv < 0.5f)) c = Mix(Scale(c, 1.25f), c, (edge - 3) / 3);
    return c;
  });
  return img;
}

Image Backdrop() {
  const int w = 512, h = 512;
  Image img(w, h);
  img.Fill([&](float u, float v, int x, int y) {
    Rgba c = Mix(Hex(0x0B1030), Hex(0x2B1746), v);
    float haze = Fractal(u, v, 4, 91);
    c = Mix(c, Hex(0x3A4C8C), haze * haze * 0.35f);
    float star = Hash(x, y, 19);
    if (star > 0.9975f) c = Mix(c, Rgba{1, 1, 1, 1}, (star - 0.9975f) / 0.0025f);
    return c;
  });
  return img;
}

Image Button(Rgba face, float glow) {
  // Designed at 256 x 64 (the button's shape on screen), stored square.
  const int w = 256, h = 64;
  Image img(w, w);
  img.Fill([&](float u, float v, int, int) {
    // Rounded rectangle with a soft vertical gradient and a lit rim.
    float px = u * w, py = v * h, rad = 18;
    float cx = std::clamp(px, rad, w - rad), cy = std::clamp(py, rad, h - rad);
    float d = rad - std::sqrt((px - cx) * (px - cx) + (py - cy) * (py - cy));
    if (d <= 0) return Rgba{0, 0, 0, 0};
    Rgba c = Mix(Scale(face, 1.3f), Scale(face, 0.7f), v);
    if (d < 3) c = Mix(Hex(0xE8F4FF), c, d / 3 * (1 - glow) + glow * 0.3f);
    c = Mix(c, Hex(0x7FE9FF), glow * std::exp(-std::pow((v - 0.5f) * 3, 2.0f)) * 0.35f);
    c.a = std::min(1.0f, d) * 0.92f;
    return c;
  });
  return img;
}

Image Pointer() {
  const int s = 32;
  Image img(s, s);
  img.Fill([&](float, float, int x, int y) {
    // An arrow: the triangle x <= y with a cut tail, outlined in dark blue.
    float fx = x + 0.5f, fy = y + 0.5f;
    bool inside = fx >= 1 && fx <= fy * 0.62f + 1 && fy <= 26 && !(fy > 19 && fx > 8);
    bool tail = fx >= 7 && fx <= 11.5f && fy >= 16 && fy <= 30 && fx - 7 <= (fy - 16) * 0.35f + 2.5f;
    if (!inside && !tail) return Rgba{0, 0, 0, 0};
    bool rim = fx < 2.2f || fx > fy * 0.62f - 0.6f || fy > 24.8f;
    return rim ? Hex(0x102040) : Hex(0xF4FAFF);
  });
  return img;
}

Image Glow() {
  const int s = 32;
  Image img(s, s);
  img.Fill([&](float u, float v, int, int) {
    float x = u * 2 - 1, y = v * 2 - 1, r = std::sqrt(x * x + y * y);
    float a = std::pow(std::max(0.0f, 1 - r), 2.0f);
    return Rgba{1, 1, 1, a};
  });
  return img;
}

Image Spot() {
  // A lamp's projected picture: a soft round pool of light, black outside.
  const int s = 128;
  Image img(s, s);
  img.Fill([&](float u, float v, int, int) {
    float x = u * 2 - 1, y = v * 2 - 1;
    float k = std::clamp(1.2f - std::sqrt(x * x + y * y) * 1.25f, 0.0f, 1.0f);
    k = k * k * (3 - 2 * k);
    return Rgba{k, k * 0.95f, k * 0.85f, 1};
  });
  return img;
}

Image PowerUp(Rgba face, int mark) {
  // Designed at 128 x 64 (a capsule on screen), stored square; mark: 0 three dots (several
  // balls), 1 a bar (wider palette), 2 a chevron (slower ball), 3 a cross (extra life).
  const int w = 128, h = 64;
  Image img(w, w);
  img.Fill([&](float u, float v, int, int) {
    float px = u * w, py = v * h, rad = h * 0.5f;
    float cx = std::clamp(px, rad, w - rad);
    float d = rad - std::sqrt((px - cx) * (px - cx) + (py - rad) * (py - rad));
    if (d <= 0) return Rgba{0, 0, 0, 0};
    Rgba c = Mix(Scale(face, 1.4f), Scale(face, 0.6f), v);
    if (d < 4) c = Mix(Hex(0xFFFFFF), c, d / 4);
    float x = (px - w * 0.5f) / rad, y = (py - rad) / rad;  // -2..2, -1..1
    bool on = false;
    if (mark == 0) {
      for (float dx : {-0.9f, 0.0f, 0.9f}) on = on || (x - dx) * (x - dx) + y * y < 0.09f;
    } else if (mark == 1) {
      on = std::fabs(x) < 1.3f && std::fabs(y) < 0.2f;
    } else if (mark == 2) {
      on = std::fabs(std::fabs(x) * 0.8f - (y + 0.3f)) < 0.18f && std::fabs(x) < 0.8f;
    } else {
      on = (std::fabs(x) < 0.18f && std::fabs(y) < 0.6f) || (std::fabs(y) < 0.18f && std::fabs(x) < 0.6f);
    }
    if (on) c = Hex(0xFFFFFF);
    c.a = std::min(1.0f, d);
    return c;
  });
  return img;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: quillmoor-art OUTDIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  const struct {
    const char* name;
    Image image;
  } images[] = {
      {"brick_1", Brick(Hex(0x2FB3A8), 1, 0, false)},
      {"brick_2", Brick(Hex(0xE0A030), 2, 0, false)},
      {"brick_2_cracked", Brick(Hex(0xE0A030), 2, 2, false)},
      {"brick_3", Brick(Hex(0xC8384A), 3, 0, false)},
      {"brick_3_cracked", Brick(Hex(0xC8384A), 3, 2, false)},
      {"brick_3_broken", Brick(Hex(0xC8384A), 3, 4, false)},
      {"brick_hard", Brick(Hex(0x8A93A6), 4, 0, true)},
      {"palette", Palette()},
      {"ball", Ball()},
      {"floor", Floor()},
      {"wall", Wall()},
      {"backdrop", Backdrop()},
      {"button", Button(Hex(0x24407A), 0.0f)},
      {"button_hover", Button(Hex(0x2E5AA8), 1.0f)},
      {"button_press", Button(Hex(0x183060), 0.6f)},
      {"pointer", Pointer()},
      {"glow", Glow()},
      {"spot", Spot()},
      {"powerup_multi", PowerUp(Hex(0x3A78E0), 0)},
      {"powerup_wide", PowerUp(Hex(0x30A050), 1)},
      {"powerup_slow", PowerUp(Hex(0xD08A20), 2)},
      {"powerup_life", PowerUp(Hex(0xC83050), 3)},
  };
  for (const auto& item : images) {
    const std::string path = dir + "/" + item.name + ".png";
    if (!item.image.Write(path)) {
      std::fprintf(stderr, "quillmoor-art: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
