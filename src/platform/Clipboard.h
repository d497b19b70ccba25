#pragma once
// The desktop clipboard as text, through SDL: needs SDL's video subsystem; without it (or
// without a desktop) nothing is copied and the clipboard reads empty.
#include <string>
#include <string_view>

namespace kes {

// Puts text up to its first zero byte on the clipboard; false when that failed.
bool SetClipboardText(std::string_view text);

// The clipboard's text (UTF-8), or empty.
std::string GetClipboardText();

}  // namespace kes
