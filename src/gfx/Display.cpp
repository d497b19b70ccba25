/*
 * Holds the one process-wide display record and fills its texture-format fields by asking the
 * device which formats it takes.
 */
#include "gfx/Display.h"

namespace kes::gfx {

DisplayInfo& Display() {
  static DisplayInfo info;
  return info;
}

// d.device must already be set, since each probe calls through it; a second call overwrites the
// earlier answers.
void ProbeTextureFormats(DisplayInfo& d) {
  auto texture = [&d](Format f) { return Succeeded(d.device->CheckDeviceFormat(0, ResourceType::Texture, f)); };
  d.supportsDXT1 = texture(Format::DXT1);
  d.supportsDXT3 = texture(Format::DXT3);
  d.supportsV8U8 = texture(Format::V8U8);
  d.supportsL8 = texture(Format::L8);
  d.supportsA8L8 = texture(Format::A8L8);
  d.shadowDepthFormat = Format::Unknown;
  for (Format f : {Format::D24S8, Format::D24X8, Format::D24X4S4, Format::D32, Format::D16, Format::D15S1}) {
    if (Succeeded(d.device->CheckDeviceFormat(USAGE_DEPTHSTENCIL, ResourceType::Texture, f))) {
      d.shadowDepthFormat = f;
      break;
    }
  }
}

}  // namespace kes::gfx
