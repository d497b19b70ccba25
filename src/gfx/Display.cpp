#include "gfx/Display.h"

namespace kes::gfx {

DisplayInfo& Display() {
  static DisplayInfo info;
  return info;
}

void ProbeTextureFormats(DisplayInfo& d) {
  auto texture = [&d](Format f) { return Succeeded(d.device->CheckDeviceFormat(0, ResourceType::Texture, f)); };
  d.supportsDXT1 = texture(Format::DXT1);
  d.supportsDXT3 = texture(Format::DXT3);
  d.supportsV8U8 = texture(Format::V8U8);
  d.supportsL8 = texture(Format::L8);
  d.supportsA8L8 = texture(Format::A8L8);
}

}  // namespace kes::gfx
