#pragma once
// The modes the first display lists and its desktop mode, as SDL reports them.
#include <vector>

namespace kes {

struct VideoMode {
  int width = 0, height = 0;
  int refreshRate = 0;  // Hz, 0 when unknown
  int depth = 0;        // 32, 24, 16 or 15 bits per pixel; 0 for a pixel format of another kind
};

// Needs the video subsystem (InitVideo). Modes in SDL's order; the desktop mode is all zero when
// the display cannot say.
std::vector<VideoMode> ListVideoModes();
VideoMode DesktopVideoMode();

}  // namespace kes
