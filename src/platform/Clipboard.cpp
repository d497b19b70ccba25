/*
 * Moves text between the program and the SDL clipboard, copying on each crossing so callers never
 * hold SDL's memory.
 */
#include "platform/Clipboard.h"

#include <SDL.h>

namespace kes {

bool SetClipboardText(std::string_view text) {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
  // SDL needs a terminated string, which a view does not promise.
  const std::string copy(text.substr(0, text.find('\0')));
  return SDL_SetClipboardText(copy.c_str()) == 0;
}

std::string GetClipboardText() {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return {};
  char* text = SDL_GetClipboardText();
  if (!text) return {};
  std::string out(text);
  SDL_free(text);
  return out;
}

}  // namespace kes
