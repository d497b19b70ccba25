#pragma once
// The start-up screen with its progress bar over the six loading stages.
#include <memory>

namespace kes {
namespace gfx {
class Texture;
}

class LoadingScreen {
 public:
  // Makes the picture from the embedded JPEG on the display's device; without a device, or when
  // that fails, the screen has no picture and draws the bar alone.
  LoadingScreen();
  ~LoadingScreen();

  std::shared_ptr<gfx::Texture> picture;
  int stage = 0;
  double fraction = 0.0;

  // Bar fraction for percent of the current stage: (base + weight * percent / 100) / 48.
  static double Fraction(int stage, int percent);
};

// Redraws the loading screen with percent (0..100) of the current stage; does nothing once
// the screen is gone or while the device is lost.
void ShowLoadingProgress(int percent);

// The screen that ShowLoadingProgress draws (owned by the application).
void SetActiveLoadingScreen(LoadingScreen* screen);

class Window;
// The window whose messages are taken after each redraw.
void SetLoadingScreenWindow(Window* window);

}  // namespace kes
