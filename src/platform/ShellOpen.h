#pragma once
// Opening an address with the desktop's handler (xdg-open), started directly with an
// argument vector, never through a shell. Only web and mail addresses are handed over.
#include <string>
#include <string_view>

namespace kes {

// "http:", "https:" or "mailto:" (scheme in any case) followed by at least one character,
// and no control characters.
bool IsOpenableAddress(std::string_view address);

// Starts the opener on an openable address and reaps it in the background. False, starting
// nothing, for any other text or when the opener cannot be started.
bool ShellOpen(std::string_view address);

// The opener program; a name without '/' is looked up on PATH. Default "xdg-open".
void SetShellOpener(std::string program);

}  // namespace kes
