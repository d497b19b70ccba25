#pragma once
#include <string>

namespace kes {

struct Options {
  bool dumpBitmaps = false;  // "--dump-to-bmp" anywhere in the command line
  bool dumpMode = false;     // either dump option: fixed 30 frames per second, no music
  std::string dataPath;      // --data FILE; empty: the executable's own container
  std::string logPath;       // --log FILE
  std::string dumpAudio;     // --dump-audio FILE: the mixed sound output as a WAV file
  std::string recordPath;    // --record FILE: the input devices' records, frame by frame
  std::string replayPath;    // --replay FILE: input fed from a recording instead of the desktop
  double scriptTimeout = 10; // --script-timeout SECONDS: a longer snippet or module is interrupted; 0: never
  bool headless = false;
  bool windowed = false;
  bool noDialog = false;
  bool help = false;
  std::string error;         // set when the command line cannot be understood
};

// The dump options are found as substrings of the whole command line (program path included);
// the rest are ordinary options.
Options ParseOptions(int argc, const char* const* argv);

const char* UsageText();

}  // namespace kes
