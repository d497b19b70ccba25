#pragma once
// Modal message boxes: always written to stderr; also shown on the desktop when a display is in use.
#include <string>

namespace kes {

// Desktop boxes are off while headless (the default until a window system is initialised).
void EnableDesktopMessageBoxes(bool on);

// Shows text under the caption with an error icon; returns when the user closes it.
void ShowErrorBox(const std::string& caption, const std::string& text);

}  // namespace kes
