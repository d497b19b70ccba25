/*
 * Saves the front buffer as an uncompressed 24-bit BMP, one numbered file per capture.
 * CaptureFrame copies the screen into an image surface kept by DisplayDevice, then writes the
 * headers and the rows one at a time; EncodeBmp24 builds the same layout in memory from given
 * pixels. The counter advances even when a capture ends early without a file.
 */
#include "app/FrameCapture.h"

#include <cstdio>
#include <vector>

#include "app/DisplayDevice.h"
#include "platform/Result.h"

namespace kes {
namespace {

void PutU16(std::string& s, uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}
void PutU32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::string BmpHeaders(uint32_t width, uint32_t height) {
  // BMP rows are padded to a multiple of 4 bytes: width 5 needs 15 bytes and gets 16.
  const uint32_t rowSize = (width * 3 + 3) & ~3u;
  std::string h;
  h += "BM";
  // 54 is the 14-byte file header plus the 40-byte info header, and so also the offset of the
  // pixels written below.
  PutU32(h, rowSize * height + 54);
  PutU16(h, 0);
  PutU16(h, 0);
  PutU32(h, 54);
  PutU32(h, 40);
  PutU32(h, width);
  // A positive height means that the bottom row comes first, which is why the writing loops count
  // y down.
  PutU32(h, height);
  PutU16(h, 1);
  PutU16(h, 24);
  for (int i = 0; i < 6; ++i) PutU32(h, 0);
  return h;
}

void AppendRow(std::string& out, const uint8_t* argb, uint32_t width, uint32_t rowSize) {
  const size_t start = out.size();
  // Zero-filling the whole row first also sets the padding bytes; the loop then copies three of
  // every four source bytes and drops alpha.
  out.resize(start + rowSize, '\0');
  for (uint32_t x = 0; x < width; ++x) {
    out[start + x * 3 + 0] = static_cast<char>(argb[x * 4 + 0]);  // blue
    out[start + x * 3 + 1] = static_cast<char>(argb[x * 4 + 1]);  // green
    out[start + x * 3 + 2] = static_cast<char>(argb[x * 4 + 2]);  // red
  }
}

}  // namespace

int32_t& CaptureCounter() {
  static int32_t counter = 1;
  return counter;
}

std::string EncodeBmp24(const uint8_t* argb, uint32_t pitch, uint32_t width, uint32_t height) {
  const uint32_t rowSize = (width * 3 + 3) & ~3u;
  std::string out = BmpHeaders(width, height);
  out.reserve(out.size() + static_cast<size_t>(rowSize) * height);
  // Testing before the decrement lets the unsigned y reach row 0 and stop; height 0 adds no rows.
  for (uint32_t y = height; y-- > 0;) AppendRow(out, argb + static_cast<size_t>(y) * pitch, width, rowSize);
  return out;
}

void CaptureFrame(DisplayDevice& display) {
  char name[32];
  std::snprintf(name, sizeof name, "frame%06d.bmp", CaptureCounter()++);
  gfx::Device* dev = display.Device();
  if (!dev) return;
  const gfx::PresentParams& pp = dev->GetPresentParams();
  const uint32_t W = pp.backBufferWidth, H = pp.backBufferHeight;
  // Created on first use and then reused for later captures.
  if (!display.CaptureSurface()) {
    std::unique_ptr<gfx::Surface> s;
    if (Succeeded(dev->CreateImageSurface(W, H, gfx::Format::A8R8G8B8, &s))) display.SetCaptureSurface(std::move(s));
  }
  gfx::Surface* surface = display.CaptureSurface();
  if (!surface) return;
  CheckResult(dev->GetFrontBuffer(surface), "GetFrontBuffer");

  std::FILE* f = std::fopen(name, "wb");
  if (!f) return;
  const std::string headers = BmpHeaders(W, H);
  std::fwrite(headers.data(), 1, headers.size(), f);
  gfx::LockedRect lr;
  if (Succeeded(surface->LockRect(&lr, nullptr, gfx::LOCK_READONLY))) {
    const uint32_t rowSize = (W * 3 + 3) & ~3u;
    std::string row;
    for (uint32_t y = H; y-- > 0;) {
      row.clear();
      AppendRow(row, static_cast<const uint8_t*>(lr.bits) + static_cast<size_t>(y) * static_cast<uint32_t>(lr.pitch), W,
                rowSize);
      std::fwrite(row.data(), 1, row.size(), f);
    }
    surface->UnlockRect();
  }
  std::fclose(f);
}

}  // namespace kes
