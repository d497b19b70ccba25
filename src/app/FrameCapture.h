#pragma once
// Writes the picture on screen to the next numbered 24-bit BMP file ("frame%06d.bmp").
#include <cstdint>
#include <string>

namespace kes {

class DisplayDevice;

void CaptureFrame(DisplayDevice& display);

// The number the next capture will use (starts at 1); tests may set it.
int32_t& CaptureCounter();

// The BMP bytes of a width x height A8R8G8B8 picture given top row first.
std::string EncodeBmp24(const uint8_t* argb, uint32_t pitch, uint32_t width, uint32_t height);

}  // namespace kes
