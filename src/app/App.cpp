/*
 * Runs the show from start-up to exit: Run builds the managers in StartUp, calls DrawFrame until
 * it reports a quit, then tears down in DestroyManagers and turns a caught exception into an error
 * box. Managers are created in dependency order and handed raw pointers to one another, so
 * teardown order matters as much as start-up order. Each frame goes from window messages through
 * timeline commands, device check and input to drawing. frameTime and lastDrawnTime carry the time
 * between those steps and decide whether a frame is drawn at all.
 */
#include "app/App.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <SDL.h>

#include "app/FrameCapture.h"
#include "app/Signals.h"
#include "platform/DebugLog.h"
#include "platform/Error.h"
#include "platform/MessageBox.h"
#include "render/StateSet.h"
#include "timeline/Clock.h"
#include "timeline/Effect.h"
#include "timeline/Hooks.h"
#include "timeline/Timeline.h"

namespace kes {
namespace {

// No sound device without a display either: the same rule that picks offscreen rendering.
bool VideoWillBeHeadless(const Options& o) {
  // An empty variable counts as unset: DISPLAY="" with no WAYLAND_DISPLAY gives true, while either
  // one with text gives false.
  if (o.headless) return true;
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return !((x && *x) || (w && *w));
}

}  // namespace

App::App(Options options) : options_(std::move(options)) {}

// After Run the managers are already gone and this second pass finds the pointers empty; it does
// the real work when the object dies without Run having finished.
App::~App() { DestroyManagers(); }

void App::Destroyed(const char* name) {
  if (destroyHook) destroyHook(name);
}

void App::Stage(const char* line) {
  DebugOutput(line);
  if (stageHook) stageHook(line);
}

void App::StartUp() {
  frameTime = 0;
  // -1 differs from a first frame time of 0, so the first frame is drawn even without a redraw
  // request.
  lastDrawnTime = -1;
  pausedForDeviceLoss_ = false;
  SoundOutput::SetHeadless(options_.headless || VideoWillBeHeadless(options_));
  SoundOutput::SetDumpFile(options_.dumpAudio);
  music_ = std::make_unique<MusicController>();
  display_ = std::make_unique<DisplayDevice>();
  // A failed set-up leaves display_ empty, which is how Run knows to skip the frame loop.
  if (!display_->SetUp(options_, music_.get())) {
    display_.reset();
    Destroyed("DisplayDevice");
    music_.reset();
    Destroyed("MusicController");
    return;
  }
  Window* window = display_->GetWindow();
  frameNumber_ = 0;
  if (!options_.replayPath.empty()) replay_ = std::make_unique<InputReplay>(options_.replayPath);
  if (!options_.recordPath.empty()) recorder_ = std::make_unique<InputRecorder>(options_.recordPath);
  // A replay alone feeds the devices: the desktop's input and focus stay out of it, and the
  // desktop's pointer is not captured.
  const bool replaying = replay_ != nullptr;
  input_ = std::make_unique<InputSystem>(replaying ? nullptr : window->Handle());
  SetInputFocus(replaying || window->HasFocus());
  // The handlers live in the window, which outlasts input_ during teardown, hence the test of
  // input_ before it is used.
  window->SetHandlers({[this, replaying](bool active) {
                         if (input_ && !replaying) input_->Acquire(active);
                       },
                       [] { gfx::Display().redrawRequested = true; },
                       [replaying](const SDL_Event& e) {
                         if (!replaying) FeedInputEvent(e);
                       }});
  loading_ = std::make_unique<LoadingScreen>();
  SetActiveLoadingScreen(loading_.get());
  SetLoadingProgressHook(ShowLoadingProgress);
  SetLoadingScreenWindow(window);
  ShowLoadingProgress(0);

  Stage("Kestrane: Init stage 1/6 - Decompressing archive\r\n");
  files_ = std::make_unique<FileTable>();
  files_->Load(options_.dataPath, "");
  music_->SetFileTable(files_.get());
  if (!options_.dataPath.empty())
    music_->SetDiskDirectory(std::filesystem::absolute(options_.dataPath).parent_path().string());

  Stage("Kestrane: Init stage 1/6 - Allocating render targets\r\n");
  target_ = std::make_unique<Target>(files_.get());
  {
    // The hooks keep a bare pointer to the target, so DestroyManagers must remove them before it
    // deletes the target.
    Target* t = target_.get();
    SetTargetSlotHooks({[t] { return static_cast<int>(t->SlotCount()); },
                        [t](int slot, bool enable) { t->EnableClear(static_cast<uint32_t>(slot), enable); }});
  }
  shadows_ = std::make_unique<ShadowMapper>();

  Stage("Kestrane: Init stage 2/6 - Loading textures\r\n");
  loading_->stage = 1;
  ShowLoadingProgress(0);
  textures_ = std::make_unique<TextureManager>(files_.get());

  Stage("Kestrane: Init stage 2/6 - Loading shaders\r\n");
  shaders_ = std::make_unique<ShaderManager>(files_.get());

  Stage("Kestrane: Init stage 3/6 - Loading scenes\r\n");
  loading_->stage = 2;
  ShowLoadingProgress(0);
  scenes_ = std::make_unique<SceneList>();
  scenes_->LoadList(*files_);

  Stage("Kestrane: Init stage 4/6 - Initializing Python interpreter\r\n");
  loading_->stage = 3;
  ShowLoadingProgress(0);
  // The script host receives unowned pointers to the managers below, which is why it is the first
  // manager destroyed.
  ScriptServices services;
  services.quit = [window] { window->PostQuit(0); };
  services.loadProgress = [](int percent) { ShowLoadingProgress(percent); };
  services.files = files_.get();
  services.input = input_.get();
  services.scenes = scenes_.get();
  services.textures = textures_.get();
  services.shaders = shaders_.get();
  services.targets = target_.get();
  services.scriptTimeout = options_.scriptTimeout;
  scripts_ = std::make_unique<ScriptHost>(std::move(services));

  Stage("Kestrane: Init stage 5/6 - Loading script\r\n");
  loading_->stage = 4;
  ShowLoadingProgress(0);
  // Set before loading, so that if the load throws halfway, teardown still clears the commands
  // already added.
  commandsLoaded_ = true;
  std::vector<uint8_t> commandFile;
  if (files_->Take("demo_script.bin", commandFile)) TheTimeline().LoadCommandFile(commandFile);

  Stage("Kestrane: Init stage 6/6 - Loading music\r\n");
  loading_->stage = 5;
  ShowLoadingProgress(0);
  if (!options_.dumpMode) music_->LoadMainTrack();

  RetireLoadingScreen();
  // Only the contents go; the table object must stay until teardown because several managers were
  // given its address.
  files_->Clear();
  TheClock().Start(options_.dumpMode ? 30 : 0);
  if (!options_.dumpMode && !music_->MainTrack().empty()) music_->PlayMusic(music_->MainTrack(), false);
  DebugOutput("Kestrane: Initialization completed successfully\r\n");
}

// Called at the end of StartUp and again from teardown, where it matters if start-up threw before
// reaching that point. The active-screen pointer and the progress hook are cleared before the
// object is deleted, so neither can reach a dead screen.
void App::RetireLoadingScreen() {
  if (!loading_) return;
  if (loading_->picture) {
    ShowLoadingProgress(100);
    loading_->picture.reset();
  }
  SetActiveLoadingScreen(nullptr);
  SetLoadingProgressHook(nullptr);
  loading_.reset();
  Destroyed("LoadingScreen");
}

void App::StopMusicThread() {
  if (music_) music_->StopMusic();
}

// Users go before what they use: music stops first, commands are cleared while the managers still
// exist, and the display outlives everything drawn with it. Each step tolerates an absent manager,
// so this also works after a partial start-up and when called twice.
void App::DestroyManagers() {
  StopMusicThread();
  if (commandsLoaded_) {
    TheTimeline().ClearCommands();
    commandsLoaded_ = false;
    Destroyed("commands");
  }
  auto destroy = [this](auto& ptr, const char* name) {
    if (ptr) {
      ptr.reset();
      Destroyed(name);
    }
  };
  destroy(scripts_, "ScriptHost");
  destroy(scenes_, "SceneList");
  destroy(shaders_, "ShaderManager");
  destroy(textures_, "TextureManager");
  destroy(shadows_, "ShadowMapper");
  if (target_) SetTargetSlotHooks({});
  destroy(target_, "Target");
  // The music controller outlives the file table, so it must drop its pointer first.
  if (music_) music_->SetFileTable(nullptr);
  destroy(files_, "FileTable");
  RetireLoadingScreen();
  destroy(input_, "InputSystem");
  replay_.reset();
  recorder_.reset();
  // State blocks have to be deleted while the device still exists.
  if (display_) {
    DeleteAllStateBlocks();
    Destroyed("state blocks");
  }
  SetLoadingScreenWindow(nullptr);
  destroy(display_, "DisplayDevice");
  destroy(music_, "MusicController");
}

// Returns true only when the device can be drawn to in this frame; on false, DrawFrame ends the
// frame early and the next one tests again.
bool App::HandleDeviceState() {
  gfx::Device* dev = display_->Device();
  const Result coop = dev->TestCooperativeLevel();
  Clock& clock = TheClock();
  if (coop == res::DEVICELOST) {
    // Only a running clock is paused and remembered. If the show was already paused when the
    // device was lost, the flag stays false and the show remains paused after the restore.
    if (!clock.IsPaused()) {
      pausedForDeviceLoss_ = true;
      clock.TogglePause();
    }
    display_->GetWindow()->WaitMessage();
    return false;
  }
  if (coop == res::DEVICENOTRESET) {
    DebugOutput("Kestrane: Restoring lost device @" + FormatTime(lastDrawnTime) + "\r\n");
    // Resources are released before Reset and rebuilt only after it succeeds; a failed Reset
    // leaves the clock paused and is tried again next frame.
    ReleaseDeviceResources();
    gfx::DisplayInfo& d = gfx::Display();
    d.inScene = false;
    if (Failed(dev->Reset(d.presentParams))) return false;
    d.redrawRequested = true;
    RestoreDeviceResources();
    if (clock.IsPaused() && pausedForDeviceLoss_) clock.TogglePause();
    pausedForDeviceLoss_ = false;
    return false;
  }
  return true;
}

// Returns false only once the quit message has been taken; a lost device or an idle frame still
// returns true and keeps the loop going.
bool App::DrawFrame() {
  Window* window = display_->GetWindow();
  gfx::DisplayInfo& d = gfx::Display();
  // 1. Messages; the quit message is taken once the queue is empty. The device records they
  // bring (or the replay's records of this frame) are read by the input poll below.
  if (recorder_) recorder_->SetFrame(frameNumber_);
  // Posted before the pump, so a signal can end the loop in this same call.
  if (QuitSignalled()) window->PostQuit(0);
  const bool running = window->PumpMessages();
  if (replay_) replay_->FeedFrame(frameNumber_);
  // Counts every call, idle ones included, so recorded and replayed input are numbered by the same
  // rule.
  ++frameNumber_;
  if (!running) {
    DebugOutput("Kestrane: Execution stops at " + FormatTime(lastDrawnTime) + "\r\n");
    return false;
  }
  // 2. End of the show.
  if (TheTimeline().IsFinished()) window->PostQuit(0);
  // 3. Frame time never runs backwards.
  frameTime = TheClock().Now();
  // If the last frame was drawn at 500 and the clock now says 480, the frame uses 500 and, without
  // a redraw request, idles below.
  if (frameTime < lastDrawnTime) frameTime = lastDrawnTime;
  // 4. Due commands.
  TheTimeline().RunDue(frameTime);
  // 5. Device state.
  if (!HandleDeviceState()) return true;
  // 6. Input.
  input_->PollInput();
  // 7. Cancelled commands.
  TheTimeline().PurgeCancelled();
  // 8. Draw or idle.
  if (!d.redrawRequested && frameTime == lastDrawnTime) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return true;
  }
  lastDrawnTime = frameTime;
  target_->BeginFrame();
  // Built on the first drawn frame rather than at program start, when no device would exist yet.
  static DefaultStates defaults;
  defaults.Apply(DefaultStates::Frame);
  d.stencilActive = false;
  TheTimeline().DrawChannels(frameTime);
  // Render target 0, the screen: its pending clear to black when nothing drew to it.
  gfx::Device* dev = display_->Device();
  target_->SelectTarget(0, 1, 0xFF000000, false, false);
  // The scene must be closed before Present, and only if one was opened.
  if (d.inScene) dev->EndScene();
  d.inScene = false;
  dev->Present();
  d.redrawRequested = false;
  return true;
}

int App::Run() {
  // Our handlers, not SDL's: a quit signal must also reach a script that never returns.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  InstallQuitSignals();
  std::string error;
  try {
    StartUp();
    if (display_) {
      while (DrawFrame()) {
        if (options_.dumpBitmaps) CaptureFrame(*display_);
      }
    }
  } catch (const std::exception& e) {
    error = e.what();
  } catch (const char* text) {
    error = text ? text : "";
  } catch (const std::string& text) {
    error = text;
  } catch (...) {
    error = "Unknown error";
  }
  // Runs before the error box, so the show's window and music are gone by the time the message
  // appears.
  DestroyManagers();
  if (!error.empty()) {
    ShowErrorBox("Error!", error);
    return 1;
  }
  return 0;
}

}  // namespace kes
