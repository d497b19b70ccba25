// The music and sound functions of kx, called from Python.
#include <memory>

#include "MusicTesting.h"
#include "script/PythonApi.h"
#include "script/ScriptHost.h"

namespace kes {

namespace {

using test::EncodeTone;

// Adds a Python host to the music fixture, so that a test can call kx from Python and check the
// effect on the C++ controller.
class KxAudio : public test::MusicTest {
 protected:
  // The base goes first because it sets the clock and creates the controller. The host gets the
  // same file table as the controller, so whatever AddFile inserts can be reached from both sides.
  // A failed assertion here keeps the test body from running.
  void SetUp() override {
    MusicTest::SetUp();
    ScriptServices services;
    services.files = &files;
    services.settingsDirectory = dir.Path();
    host = std::make_unique<ScriptHost>(services);
    ASSERT_TRUE(host->Running()) << log.Text();
  }
  // Reverse order of SetUp: the host ends while the controller and the hand-moved clock are still
  // in place.
  void TearDown() override {
    host.reset();
    MusicTest::TearDown();
  }

  // str() of the expression's value, or "Type: message" of what it raised.
  static std::string Py(const std::string& expression) {
    // PyDict_GetItemString and PyModule_GetDict return borrowed references, so neither is released
    // here.
    PyObject* main = PyDict_GetItemString(PyImport_GetModuleDict(), "__main__");
    PyObject* globals = PyModule_GetDict(main);
    // The expression is pasted into a function body, so it has to be a single expression that fits
    // on its line. Names such as kx are looked up in __main__.
    const std::string code =
        "def _kes_eval():\n"
        "    try:\n"
        "        return str(" + expression + ")\n"
        "    except BaseException as e:\n"
        "        return type(e).__name__ + ': ' + str(e)\n"
        "_kes_result = _kes_eval()\n";
    // Py_file_input is needed because the code is a series of statements; the result is then just
    // None, and the text is fetched from _kes_result.
    PyObject* r = PyRun_String(code.c_str(), Py_file_input, globals, globals);
    if (!r) {
      // Reached when the wrapper itself fails, for instance on a syntax error in the expression. A
      // pending exception left set would disturb the next Python call.
      PyErr_Clear();
      return "<eval failed>";
    }
    Py_DECREF(r);
    PyObject* result = PyDict_GetItemString(globals, "_kes_result");
    return result ? PyUnicode_AsUTF8(result) : "<no result>";
  }

  std::unique_ptr<ScriptHost> host;
};

// The rows run in order and build on each other: playing tone.ogg fails until a row has loaded it,
// and the second GetVolumes sees what SetVolumes stored, with 130 limited to 100.
TEST_F(KxAudio, ResultsAndErrors) {
  AddFile("tone.ogg", EncodeTone({44100, 2, 0.3, 440}));
  AddFile("fx.ogg", EncodeTone({44100, 1, 0.1, 440}));
  // These bytes are no Ogg stream. Loading them still succeeds and only playing raises, which pins
  // down where the format is checked.
  AddFile("text.ogg", std::vector<uint8_t>(200, 'x'));
  const struct {
    const char* call;
    const char* result;
  } cases[] = {
      {"kx.LoadMusic('missing.ogg')", "RuntimeError: Cannot load music file \"missing.ogg\""},
      {"kx.LoadMusic('/etc/passwd')", "RuntimeError: Cannot load music file \"/etc/passwd\""},
      {"kx.LoadMusic(3)", "TypeError: LoadMusic() argument 1 must be str, not int"},
      {"kx.LoadMusic('text.ogg')", "None"},
      {"kx.PlayMusic('text.ogg')", "RuntimeError: Cannot play music file \"text.ogg\""},
      {"kx.PlayMusic('tone.ogg', 1)", "RuntimeError: Cannot play music file \"tone.ogg\""},
      {"kx.LoadMusic('tone.ogg')", "None"},
      {"kx.PlayMusic('tone.ogg', 1)", "None"},
      {"kx.PlayMusic('tone.ogg', 0, 1)", "TypeError: PlayMusic() takes at most 2 arguments (3 given)"},
      {"kx.StopMusic()", "None"},
      {"kx.StopMusic(1)", "TypeError: StopMusic() takes exactly 0 arguments (1 given)"},
      {"kx.LoadSound('none.ogg')", "RuntimeError: Cannot load sound file \"none.ogg\""},
      {"kx.LoadSound('fx.ogg') > 0", "True"},
      {"kx.LoadSound('fx.ogg') == kx.LoadSound('fx.ogg')", "True"},
      {"kx.PlaySound(kx.LoadSound('fx.ogg'))", "None"},
      {"kx.PlaySound(999)", "RuntimeError: Cannot play specified sound"},
      {"kx.PlaySound('a')", "TypeError: 'str' object cannot be interpreted as an integer"},
      {"kx.GetVolumes()", "(80, 100)"},
      {"kx.SetVolumes(40, 130)", "None"},
      {"kx.GetVolumes()", "(40, 100)"},
      {"kx.SetVolumes(1)", "TypeError: SetVolumes() takes exactly 2 arguments (1 given)"},
  };
  for (const auto& c : cases) EXPECT_EQ(Py(c.call), c.result) << c.call;
  // The controller's pair has the opposite order to Python's tuple: (40, 100) there is (100, 40)
  // here.
  EXPECT_EQ(mc->GetVolumes(), std::make_pair(100u, 40u));
}

}  // namespace
}  // namespace kes
