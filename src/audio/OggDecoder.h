#pragma once
// Ogg Vorbis decoding of a file held in memory, chained streams included, into an output that
// receives each logical stream's format and then its samples as signed 16-bit frames.
#include <cstdint>
#include <vector>

namespace kes {

class OutputBuffer {
 public:
  virtual ~OutputBuffer() = default;
  // A logical stream with this sample rate (Hz) and channel count starts.
  virtual void Begin(int rate, int channels) = 0;
  // frames x channels interleaved samples; false asks the decoder to stop.
  virtual bool Write(const int16_t* samples, int frames) = 0;
};

// 0: the data ended; 1: the output asked to stop; -1: not Ogg Vorbis, or broken headers.
// A damaged page in the middle is logged ("Corrupt or missing data in bitstream; continuing...")
// and skipped.
int DecodeOggVorbis(const std::vector<uint8_t>& bytes, OutputBuffer& output);

}  // namespace kes
