#pragma once
// The main window over SDL2 and its message pump. SDL events are turned into the actions of
// the engine's window procedure: close and Alt+F4 post the quit message, exposure asks for a
// redraw, focus changes reach the input devices, Esc quits while escapeQuits is set.
#include <functional>
#include <string>

union SDL_Event;
struct SDL_Window;

namespace kes {

// While true, the Esc key closes the program; cleared when the scripts define their input.
extern bool escapeQuits;

// Starts SDL's video. headless picks the offscreen driver; without it the offscreen driver is
// still chosen when no display is reachable. Returns false with a reason when nothing works.
bool InitVideo(bool headless, std::string* error);
bool VideoIsHeadless();
void ShutdownVideo();

struct WindowHandlers {
  std::function<void(bool active)> activate;   // focus gained (true) or lost (false)
  std::function<void()> paint;                  // the window needs repainting
  std::function<void(const SDL_Event&)> event;  // every event, for the input devices
};

class Window {
 public:
  // Full screen keeps the desktop's size; refreshRate, when the display lists the desktop's size
  // at that rate, switches to it.
  Window(const std::string& title, int width, int height, bool fullscreen, int refreshRate = 0);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  SDL_Window* Handle() const { return window_; }
  void SetHandlers(WindowHandlers handlers) { handlers_ = std::move(handlers); }

  // Takes every pending event. Returns false when the quit message was taken (it is taken once
  // the queue is empty, as a posted quit is), true otherwise.
  bool PumpMessages();
  // Blocks until an event arrives (at most timeoutMs).
  void WaitMessage(int timeoutMs = 100);
  void PostQuit(int exitCode = 0);
  bool QuitPosted() const { return quitPosted_; }

  bool IsMinimized() const { return minimized_; }
  bool HasFocus() const { return focused_; }
  bool Fullscreen() const { return fullscreen_; }
  // The rate of the display mode the window is shown in (0 when the display does not say).
  int DisplayRefreshRate() const;

  // Test hooks: behave as if the window were minimised / restored, or had lost focus.
  void SimulateMinimize(bool minimized);

 private:
  void Dispatch(const SDL_Event& e);

  SDL_Window* window_ = nullptr;
  WindowHandlers handlers_;
  bool quitPosted_ = false;
  bool minimized_ = false;
  bool focused_ = true;
  bool fullscreen_ = false;
};

}  // namespace kes
