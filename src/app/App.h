#pragma once
// The program's spine: start-up in six logged stages, the frame loop, shut-down, and the one
// top-level error handler.
#include <functional>
#include <memory>
#include <string>

#include "app/DisplayDevice.h"
#include "app/LoadingScreen.h"
#include "app/Options.h"
#include "archive/FileTable.h"
#include "audio/MusicController.h"
#include "input/InputRecording.h"
#include "input/InputSystem.h"
#include "render/ShaderManager.h"
#include "render/Target.h"
#include "render/TextureManager.h"
#include "scene/SceneList.h"
#include "scene/ShadowMapper.h"
#include "script/ScriptHost.h"

namespace kes {

class App {
 public:
  explicit App(Options options);
  ~App();

  // Runs start-up, the frame loop and shut-down. Returns the exit status: 1 when an error
  // was shown, 0 otherwise (also when the display set-up was declined).
  int Run();

  // The pieces of Run, for tests that drive the loop themselves. StartUp throws the error
  // texts that Run shows; ShutDown destroys every manager that exists.
  void StartUp();
  void ShutDown() { DestroyManagers(); }
  bool Started() const { return display_ != nullptr; }

  // One pass of the frame loop; false when the program is to stop.
  bool DrawFrame();

  // Test hooks: called after each start-up stage's log line with that line (may throw), and
  // with the name of each manager as it is destroyed.
  std::function<void(const std::string& stageLine)> stageHook;
  std::function<void(const char* manager)> destroyHook;

  DisplayDevice* Display() { return display_.get(); }
  FileTable* Files() { return files_.get(); }
  InputSystem* Input() { return input_.get(); }

 private:
  void Stage(const char* line);
  void StopMusicThread();
  void DestroyManagers();
  void RetireLoadingScreen();
  bool HandleDeviceState();
  void Destroyed(const char* name);

  Options options_;
  std::unique_ptr<MusicController> music_;
  std::unique_ptr<DisplayDevice> display_;
  std::unique_ptr<InputSystem> input_;
  std::unique_ptr<InputRecorder> recorder_;  // --record
  std::unique_ptr<InputReplay> replay_;      // --replay
  uint32_t frameNumber_ = 0;                 // DrawFrame calls since start-up, for recordings
  std::unique_ptr<LoadingScreen> loading_;
  std::unique_ptr<FileTable> files_;
  std::unique_ptr<Target> target_;
  std::unique_ptr<ShadowMapper> shadows_;
  std::unique_ptr<TextureManager> textures_;
  std::unique_ptr<ShaderManager> shaders_;
  std::unique_ptr<SceneList> scenes_;
  std::unique_ptr<ScriptHost> scripts_;
  bool commandsLoaded_ = false;
  bool pausedForDeviceLoss_ = false;
};

}  // namespace kes
