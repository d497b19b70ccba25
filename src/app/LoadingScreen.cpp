/*
 * Draws the start-up picture and a progress bar that combines the current stage with a percentage
 * inside it. App registers the screen and window, sets the stage and calls ShowLoadingProgress,
 * which draws and presents a complete frame. Both registered pointers are borrowed and must be
 * cleared before their objects go.
 */
#include "app/LoadingScreen.h"

#include <cstdint>

#include "gfx/Display.h"
#include "gfx/TextureLoader.h"
#include "platform/Window.h"
#include "render/Painter.h"
#include "render/StateSet.h"

namespace kes {

extern const unsigned char kLoadingPicture[];
extern const size_t kLoadingPictureSize;

namespace {

LoadingScreen* g_screen = nullptr;
Window* g_window = nullptr;

constexpr int kWeights[6] = {1, 15, 15, 15, 1, 1};
// Each base is the sum of the weights before it, and all weights add up to the 48 used in
// Fraction, so the three change together.
constexpr int kBases[6] = {0, 1, 16, 31, 46, 47};

}  // namespace

LoadingScreen::LoadingScreen() {
  gfx::Device* dev = gfx::Display().device;
  if (dev && Failed(gfx::CreateTextureFromFileInMemory(dev, kLoadingPicture, kLoadingPictureSize, &picture)))
    picture.reset();
}

LoadingScreen::~LoadingScreen() = default;

void SetActiveLoadingScreen(LoadingScreen* screen) { g_screen = screen; }
void SetLoadingScreenWindow(Window* window) { g_window = window; }

double LoadingScreen::Fraction(int stage, int percent) {
  if (stage < 0 || stage > 5) return 0.0;
  // Stage 2 at 50 percent gives (16 + 7.5) / 48, about 0.49.
  return (kBases[stage] + kWeights[stage] * percent * 0.01) / 48.0;
}

void ShowLoadingProgress(int percent) {
  LoadingScreen* s = g_screen;
  gfx::DisplayInfo& d = gfx::Display();
  gfx::Device* dev = d.device;
  if (!s || !dev) return;
  if (dev->TestCooperativeLevel() != res::OK) return;

  dev->BeginScene();
  dev->SetRenderState(gfx::RenderState::DitherEnable, 1);
  for (uint32_t stage = 0; stage < 3; ++stage) SetBestFiltering(stage, false);
  const auto W = static_cast<int>(d.presentParams.backBufferWidth);
  const auto H = static_cast<int>(d.presentParams.backBufferHeight);
  dev->SetViewport({0, 0, static_cast<uint32_t>(W), static_cast<uint32_t>(H), 0.0f, 1.0f});

  if (s->stage >= 0 && s->stage <= 5) {
    s->fraction = LoadingScreen::Fraction(s->stage, percent);
  } else {
    s->fraction = 0.0;
  }
  if (s->picture) {
    DrawTexturedRect(0, {0, 0, 1, 1}, {0, 0, W, H}, s->picture.get(), 0, 0, 1);
  }
  const int L = W * 50 / 800, T = H * 442 / 600, R = W * 751 / 800, B = H * 462 / 600;
  FrameRect({L, T, R, B}, 0xFF000000);
  // With W = 800, L is 50 and R is 751; a fraction of 0.5 fills 349 of the 699 inner pixels, so
  // right is 400.
  const int right = L + 1 + static_cast<int>((R - L - 2) * s->fraction);
  if (right > L + 1) FillRect(0xFFC13F27, {L + 1, T + 1, right, B - 1});

  dev->EndScene();
  dev->Present();
  if (g_window) g_window->PumpMessages();
}

}  // namespace kes
