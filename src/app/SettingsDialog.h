#pragma once
// The settings dialog: a small window of its own, before the game window, with the picture, the
// group "Display mode" (resolution, bit depth, refresh rate, antialiasing), the choice of full
// screen or a window, and the buttons "Play" (Alt+P, Enter) and "Exit" (Alt+E, Esc).
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/DisplaySettings.h"

struct SDL_Window;
union SDL_Event;

namespace kes {

class SettingsDialog {
 public:
  // Needs the video subsystem.
  SettingsDialog(SettingsModel model, bool windowed);
  ~SettingsDialog();
  SettingsDialog(const SettingsDialog&) = delete;
  SettingsDialog& operator=(const SettingsDialog&) = delete;

  // Shows the dialog until "Play" (true: the four values were written) or "Exit" or closing the
  // window (false). Throws when the window cannot be made.
  bool Run();

  const SettingsModel& Model() const { return model_; }
  bool Windowed() const { return windowed_; }
  bool PlayEnabled() const { return model_.HasModes(); }
  bool ErrorShown() const { return errorShown_; }
  SDL_Window* Handle() const;

  // For tests: called before every frame with the frame's number, and where each control was
  // drawn last (window pixels), by its label; list entries as "List/Entry".
  struct Box {
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  };
  std::function<void(SettingsDialog&, int frame)> frameHook;
  const std::map<std::string, Box>& Controls() const { return controls_; }

 private:
  struct Gui;
  void Event(const SDL_Event& e);
  void Frame();
  void Note(const std::string& label);
  void ListRow(const char* label, float y, const SettingsModel::List& list, const std::function<void(int)>& choose);
  void Finish(bool play);

  SettingsModel model_;
  bool windowed_;
  std::unique_ptr<Gui> gui_;
  std::map<std::string, Box> controls_;
  float mouseX_ = -1, mouseY_ = -1;
  bool mouseDown_ = false, mousePressed_ = false;
  bool errorShown_ = false, errorOpen_ = false, closeError_ = false, closeLists_ = false;
  bool done_ = false, play_ = false;
};

}  // namespace kes
