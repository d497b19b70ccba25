#pragma once
// The embedded interpreter: the module kx, the scripts' output on the debug channel, the
// script modules of "scripts.bin", and the three services the engine uses to call back into
// the game: compile a snippet once, run it later, report a script error. No script error
// ever reaches the engine as an exception. One host exists at a time; main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "script/ScriptCode.h"
#include "script/Watchdog.h"

namespace kes {

class FileTable;
class SceneList;
class TextureManager;
class ShaderManager;
class Target;
class InputSystem;

// What the script functions need from the application. Every member may be left empty; the
// functions that need it then do nothing (LoadFile finds no file).
struct ScriptServices {
  std::function<void()> quit;                    // QuitApp: post the quit message, exit code 0
  std::function<void(int percent)> loadProgress;  // SetLoadProgress: ShowLoadingProgress
  FileTable* files = nullptr;                    // "scripts.bin", the modules, LoadFile
  std::string settingsDirectory;                 // GetData/SetData; empty: SettingsDirectory()
  SceneList* scenes = nullptr;                   // the scene functions; none: "No scene has been selected"
  TextureManager* textures = nullptr;            // LoadTexture, UnloadTexture, the containers
  ShaderManager* shaders = nullptr;              // the containers
  Target* targets = nullptr;                     // render targets served as textures
  InputSystem* input = nullptr;                  // DefineInput and the input functions
  double scriptTimeout = 10;                     // seconds a snippet or module may run; 0: no limit
};

// Settings key of the scripts' data, apart from the volumes.
inline constexpr const char* kScriptDataKey = "SOFTWARE\\Tolvern\\Quillmoor\\Script Data";

class ScriptHost {
 public:
  // Starts the interpreter, creates kx, runs the start-up statements, installs the snippet
  // compiler of the timeline and loads the modules listed in "scripts.bin". A failure of
  // the interpreter is logged and leaves a host that runs nothing. Throws kes::Error only
  // when another host exists.
  explicit ScriptHost(ScriptServices services = {});
  // Empties every ScriptCode still held, collects, and finalises the interpreter.
  ~ScriptHost();
  ScriptHost(const ScriptHost&) = delete;
  ScriptHost& operator=(const ScriptHost&) = delete;

  // The running host, or none.
  static ScriptHost* Current();
  // The running host's services, or empty services when no host runs.
  static const ScriptServices& CurrentServices();

  bool Running() const { return running_; }
  const ScriptServices& Services() const { return services_; }
  const std::set<std::string>& LoadedModules() const { return loaded_; }

  // Loads one module file from the file table (taken, so it loads once): a name ending in
  // ".pyc" or ".pyo" (any case, at least 5 characters) is a compiled module, anything else
  // source.
  void LoadScriptModule(const std::string& name);

  // Compiles the whole text as a module body under label (cut after its last backslash).
  // Empty text, a syntax error (reported) or no running host give an empty ScriptCode.
  static ScriptCode CompileSnippet(std::string_view label, std::string_view source);
  // Runs code in the main namespace and reports any exception; empty code does nothing.
  static void RunSnippet(const ScriptCode& code);
  // Runs text once in the main namespace and reports any exception.
  static void RunStatement(std::string_view text);
  // False when no exception is pending; otherwise hands it to sys.excepthook and returns true.
  static bool ReportScriptError();

 private:
  void StartUp();
  void LoadScriptList();
  void ShutDown();

  ScriptServices services_;
  std::unique_ptr<ScriptWatchdog> watchdog_;
  std::set<std::string> loaded_;
  bool running_ = false;
};

// The label a snippet carries: text after the last backslash.
std::string_view SnippetLabel(std::string_view label);

// A name that LoadScriptModule treats as a compiled module.
bool IsCompiledModuleName(std::string_view name);

// Seeds the shared generator from KESTRANE_SEED (decimal or 0x hexadecimal, 32 bits) when it is
// set; returns whether it did. A value that is not a number is logged and ignored.
bool SeedFromEnvironment();

}  // namespace kes
