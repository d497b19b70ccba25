/*
 * Turns the command line into an Options value and supplies the help text. ParseOptions reads the
 * arguments twice: once joined into a single line to find the dump switches, then one by one for
 * the rest. Problems are reported through the error field instead of an exception, and the first
 * one ends the parsing.
 */
#include "app/Options.h"

#include <cmath>
#include <cstdlib>
#include <string_view>

namespace kes {

Options ParseOptions(int argc, const char* const* argv) {
  Options o;
  std::string line;
  for (int i = 0; i < argc; ++i) {
    if (i) line += ' ';
    line += argv[i];
  }
  // A search of the whole line finds the switch inside a longer argument too, so "--dump-to-bmp=1"
  // counts. Writing bitmaps implies dump mode, whereas --dump-to-avi sets dump mode alone.
  o.dumpBitmaps = line.find("--dump-to-bmp") != std::string::npos;
  o.dumpMode = o.dumpBitmaps || line.find("--dump-to-avi") != std::string::npos;

  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    // Consumes the next argument by advancing the loop's own index, whatever that argument looks
    // like: "--data --headless" yields the path "--headless" and does not turn headless on. At the
    // end of the line it sets the error and leaves the output untouched.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) {
        o.error = std::string(a) + " needs a value";
        return;
      }
      out = argv[++i];
    };
    if (a == "--data") {
      value(o.dataPath);
    } else if (a == "--log") {
      value(o.logPath);
    } else if (a == "--dump-audio") {
      value(o.dumpAudio);
    } else if (a == "--record") {
      value(o.recordPath);
    } else if (a == "--replay") {
      value(o.replayPath);
    } else if (a == "--script-timeout") {
      std::string text;
      value(text);
      // Leaves the loop before the number check, which would otherwise replace the "needs a value"
      // message with its own.
      if (!o.error.empty()) break;
      char* end = nullptr;
      const double seconds = std::strtod(text.c_str(), &end);
      // The end test rejects trailing text such as "10s", and the finite test rejects "inf", "nan"
      // and values too large for a double. An empty text needs its own test because its end is
      // already the terminator. Both 0 and 2.5 pass.
      if (text.empty() || *end != '\0' || !std::isfinite(seconds) || seconds < 0)
        o.error = "--script-timeout needs a number of seconds (0: no limit), not \"" + text + "\"";
      else
        o.scriptTimeout = seconds;
    } else if (a == "--headless") {
      o.headless = true;
    } else if (a == "--windowed") {
      o.windowed = true;
    } else if (a == "--no-dialog") {
      o.noDialog = true;
    } else if (a == "--help" || a == "-h") {
      // Parsing goes on after this, so a later unknown option can set the error as well as the
      // help flag.
      o.help = true;
    } else if (a.find("--dump-to-bmp") != std::string_view::npos ||
               a.find("--dump-to-avi") != std::string_view::npos) {
      // already taken from the whole line
    } else if (o.error.empty()) {
      o.error = "Unknown option: " + std::string(a);
    }
    // Options read before the error keep their values in the returned result.
    if (!o.error.empty()) break;
  }
  return o;
}

// The text is a string literal, so callers must not free it. Options added to ParseOptions have to
// be entered here by hand.
const char* UsageText() {
  return "Usage: kestrane [options]\n"
         "  --data FILE     run the container FILE instead of the one appended to the program\n"
         "  --headless      no window on screen (offscreen rendering), no sound, no desktop input;\n"
         "                  chosen automatically when there is no display\n"
         "  --windowed      run in a window instead of full screen\n"
         "  --no-dialog     skip the settings dialog: use the remembered settings or the defaults\n"
         "  --log FILE      also write the debug output to FILE\n"
         "  --dump-audio FILE  write the mixed sound output to FILE (WAV); nothing is heard\n"
         "  --record FILE   write the keyboard and mouse input of the run to FILE, frame by frame\n"
         "  --replay FILE   take the input from a recording made with --record, frame by frame,\n"
         "                  instead of the desktop (a run with --dump-to-avi replays exactly)\n"
         "  --script-timeout SECONDS  interrupt a script snippet or module that runs longer than\n"
         "                  SECONDS (default 10; 0: no limit); the engine goes on\n"
         "  --dump-to-avi   run at a fixed 30 frames per second without music\n"
         "  --dump-to-bmp   the same, writing every frame to frameNNNNNN.bmp in the current folder\n"
         "  --help          show this text\n"
         "Settings live in $KESTRANE_CONFIG_DIR (default ~/.config/kestrane).\n"
         "SIGINT or SIGTERM interrupts a running script and quits; a second one ends the program at once.\n";
}

}  // namespace kes
