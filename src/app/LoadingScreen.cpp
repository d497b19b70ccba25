#include "app/LoadingScreen.h"

#include <cstdint>

#include "gfx/Display.h"
#include "platform/Window.h"

namespace kes {
namespace {

LoadingScreen* g_screen = nullptr;
Window* g_window = nullptr;

constexpr int kWeights[6] = {1, 15, 15, 15, 1, 1};
constexpr int kBases[6] = {0, 1, 16, 31, 46, 47};

// Fills left <= x < right, top <= y < bottom, as the painter's rectangles cover pixels.
void Fill(gfx::Device* dev, int left, int top, int right, int bottom, uint32_t colour) {
  if (right <= left || bottom <= top) return;
  gfx::Rect r{left, top, right, bottom};
  dev->Clear(1, &r, gfx::CLEAR_TARGET, colour, 1.0f, 0);
}

}  // namespace

void SetActiveLoadingScreen(LoadingScreen* screen) { g_screen = screen; }
void SetLoadingScreenWindow(Window* window) { g_window = window; }

double LoadingScreen::Fraction(int stage, int percent) {
  if (stage < 0 || stage > 5) return 0.0;
  return (kBases[stage] + kWeights[stage] * percent * 0.01) / 48.0;
}

void ShowLoadingProgress(int percent) {
  LoadingScreen* s = g_screen;
  gfx::DisplayInfo& d = gfx::Display();
  gfx::Device* dev = d.device;
  if (!s || !dev) return;
  if (dev->TestCooperativeLevel() != res::OK) return;

  dev->BeginScene();
  const auto W = static_cast<int>(d.presentParams.backBufferWidth);
  const auto H = static_cast<int>(d.presentParams.backBufferHeight);
  dev->SetViewport({0, 0, static_cast<uint32_t>(W), static_cast<uint32_t>(H), 0.0f, 1.0f});

  if (s->stage >= 0 && s->stage <= 5) {
    s->fraction = LoadingScreen::Fraction(s->stage, percent);
  } else {
    s->fraction = 0.0;
  }
  const int L = W * 50 / 800, T = H * 442 / 600, R = W * 751 / 800, B = H * 462 / 600;
  // One-pixel outline: top, left, bottom and right strips.
  Fill(dev, L, T, R, T + 1, 0xFF000000);
  Fill(dev, L, T, L + 1, B, 0xFF000000);
  Fill(dev, L, B - 1, R, B, 0xFF000000);
  Fill(dev, R - 1, T, R, B, 0xFF000000);
  const int right = L + 1 + static_cast<int>((R - L - 2) * s->fraction);
  if (right > L + 1) Fill(dev, L + 1, T + 1, right, B - 1, 0xFFC13F27);

  dev->EndScene();
  dev->Present();
  if (g_window) g_window->PumpMessages();
}

}  // namespace kes
