/*
 * Writes and flushes an error to stderr before any desktop box opens, so the text is out even
 * while the box waits or cannot be shown.
 */
#include "platform/MessageBox.h"

#include <SDL.h>

#include <cstdio>

namespace kes {
namespace {
bool g_desktop = false;
}

void EnableDesktopMessageBoxes(bool on) { g_desktop = on; }

void ShowErrorBox(const std::string& caption, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  std::fflush(stderr);
  if (g_desktop) SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption.c_str(), text.c_str(), nullptr);
}

}  // namespace kes
