/*
 * Starts and stops SDL's video, falling back to offscreen rendering, and runs one window on top of
 * it. InitVideo has to succeed before a Window is built, because the constructor reads the
 * headless flag settled there. Events flow from SDL's queue through PumpMessages or WaitMessage
 * into Dispatch, which hands each to the event handler and then updates the focus, minimise and
 * quit flags that callers poll.
 */
#include "platform/Window.h"

#include <SDL.h>

#include <cstdlib>

#include "platform/Error.h"
#include "platform/GraphicsDriver.h"
#include "platform/MessageBox.h"

namespace kes {

bool escapeQuits = true;

namespace {
// Pairs one SDL start with one SDL quit: repeated InitVideo or ShutdownVideo calls return early.
bool g_videoUp = false;
bool g_headless = false;

// Looks only for a non-empty variable and connects to nothing, so SDL's start can still fail
// afterwards; InitVideo then tries again offscreen.
bool HasDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}
}  // namespace

bool InitVideo(bool headless, std::string* error) {
  if (g_videoUp) return true;
  const char* forced = std::getenv("SDL_VIDEODRIVER");
  // A driver named in the environment outweighs a missing display: with no DISPLAY but
  // SDL_VIDEODRIVER set, SDL is left to try that driver first.
  if (headless || (!HasDisplay() && !(forced && *forced))) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    headless = true;
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    if (headless) {
      if (error) *error = SDL_GetError();
      return false;
    }
    // A display was named but cannot be reached: fall back to offscreen rendering.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
      if (error) *error = SDL_GetError();
      return false;
    }
    headless = true;
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  // The driver SDL really chose counts too, so a forced "dummy" driver is headless even when the
  // caller did not ask for it.
  g_headless = headless || (driver && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0));
  g_videoUp = true;
  EnableDesktopMessageBoxes(!g_headless);
  return true;
}

bool VideoIsHeadless() { return g_headless; }

void ShutdownVideo() {
  if (!g_videoUp) return;
  EnableDesktopMessageBoxes(false);
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  g_videoUp = false;
}

Window::Window(const std::string& title, int width, int height, bool fullscreen, int refreshRate)
    : fullscreen_(fullscreen && !g_headless) {
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN;
  int x = SDL_WINDOWPOS_UNDEFINED, y = SDL_WINDOWPOS_UNDEFINED;
  SDL_DisplayMode rateMode{};
  if (fullscreen_) {
    flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    // Made at the desktop's size and place, the window covers the screen also where no window
    // manager makes it full screen.
    SDL_DisplayMode desktop{};
    SDL_Rect bounds{};
    if (SDL_GetDesktopDisplayMode(0, &desktop) == 0 && SDL_GetDisplayBounds(0, &bounds) == 0) {
      x = bounds.x;
      y = bounds.y;
      width = desktop.w;
      height = desktop.h;
      SDL_DisplayMode want{desktop.format, desktop.w, desktop.h, refreshRate, nullptr};
      // SDL returns the closest mode, which may differ in size or rate, so only an exact match is
      // taken. On a 1920x1080 desktop at 60 Hz, asking for 144 leaves desktop full screen unless
      // 1920x1080 at 144 is listed.
      if (refreshRate > 0 && refreshRate != desktop.refresh_rate && SDL_GetClosestDisplayMode(0, &want, &rateMode) &&
          rateMode.w == desktop.w && rateMode.h == desktop.h && rateMode.refresh_rate == refreshRate) {
        flags = (flags & ~SDL_WINDOW_FULLSCREEN_DESKTOP) | SDL_WINDOW_FULLSCREEN;
      }
    }
  }
  if (!fullscreen_ && !g_headless) flags |= SDL_WINDOW_RESIZABLE;
  window_ = SDL_CreateWindow(title.c_str(), x, y, width, height, flags);
  if (!window_) throw Error(std::string("Cannot create the window: ") + SDL_GetError());
  KeepGraphicsDriverLoaded();  // an OpenGL window has loaded it
  // The desktop flag contains the plain full-screen bit, so both are masked and compared. Equality
  // means the exact mode was chosen above and rateMode is filled; if setting it fails, the window
  // goes back to desktop full screen.
  if ((flags & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN && SDL_SetWindowDisplayMode(window_, &rateMode) != 0)
    SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
  SDL_ShowCursor(SDL_DISABLE);
}

Window::~Window() {
  if (window_) SDL_DestroyWindow(window_);
}

int Window::DisplayRefreshRate() const {
  SDL_DisplayMode m{};
  const int display = SDL_GetWindowDisplayIndex(window_);
  return display >= 0 && SDL_GetCurrentDisplayMode(display, &m) == 0 ? m.refresh_rate : 0;
}

// The exit code is ignored. Nothing here clears the flag, so later PumpMessages calls keep
// returning false.
void Window::PostQuit(int) { quitPosted_ = true; }

// The event handler runs before the flags change, so inside it HasFocus and IsMinimized still give
// the previous state. The activate and paint handlers run after the change.
void Window::Dispatch(const SDL_Event& e) {
  if (handlers_.event) handlers_.event(e);
  switch (e.type) {
    case SDL_QUIT:
      PostQuit(0);
      break;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          PostQuit(0);
          break;
        case SDL_WINDOWEVENT_EXPOSED:
          if (handlers_.paint) handlers_.paint();
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          focused_ = true;
          if (handlers_.activate) handlers_.activate(true);
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          focused_ = false;
          if (handlers_.activate) handlers_.activate(false);
          break;
        case SDL_WINDOWEVENT_MINIMIZED:
          minimized_ = true;
          break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
          minimized_ = false;
          if (handlers_.paint) handlers_.paint();
          break;
        default:
          break;
      }
      break;
    case SDL_KEYDOWN:
      if (e.key.keysym.sym == SDLK_ESCAPE && escapeQuits) PostQuit(0);
      if (e.key.keysym.sym == SDLK_F4 && (e.key.keysym.mod & KMOD_ALT)) PostQuit(0);
      break;
    default:
      break;
  }
}

// Empties the queue before reporting a quit, so events queued behind the quit still reach the
// handlers.
bool Window::PumpMessages() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) Dispatch(e);
  return !quitPosted_;
}

// Dispatches at most one event and leaves the rest queued for PumpMessages; a timeout dispatches
// nothing.
void Window::WaitMessage(int timeoutMs) {
  SDL_Event e;
  if (SDL_WaitEventTimeout(&e, timeoutMs)) Dispatch(e);
}

// Changes the flag alone: unlike a real restore, it does not call the paint handler.
void Window::SimulateMinimize(bool minimized) { minimized_ = minimized; }

}  // namespace kes
