/*
 * Forwards music and sound calls to the live MusicController and turns its failure results into
 * thrown errors. Loading comes first: PlayMusic finds only names that were loaded, and PlaySound
 * takes a handle returned by LoadSound. Stopping and setting volumes without a controller do
 * nothing.
 */
#include "audio/AudioFunctions.h"

#include "audio/MusicController.h"
#include "platform/Error.h"

namespace kes::audiofn {

void LoadMusic(const std::string& name) {
  MusicController* mc = MusicController::Instance();
  if (!mc || !mc->LoadMusic(name)) throw Error("Cannot load music file \"" + name + "\"");
}

void PlayMusic(const std::string& name, int loop) {
  MusicController* mc = MusicController::Instance();
  if (!mc || !mc->PlayMusic(name, loop != 0)) throw Error("Cannot play music file \"" + name + "\"");
}

void StopMusic() {
  if (MusicController* mc = MusicController::Instance()) mc->StopMusic();
}

int LoadSound(const std::string& name) {
  MusicController* mc = MusicController::Instance();
  const int handle = mc ? mc->LoadSound(name) : 0;
  if (handle == 0) throw Error("Cannot load sound file \"" + name + "\"");
  return handle;
}

void PlaySound(int handle) {
  MusicController* mc = MusicController::Instance();
  if (!mc || !mc->PlaySound(handle)) throw Error("Cannot play specified sound");
}

std::pair<int, int> GetVolumes() {
  MusicController* mc = MusicController::Instance();
  if (!mc) return {MusicController::kDefaultMusicVolume, MusicController::kDefaultSfxVolume};
  // The controller gives the sound volume first, while callers here get the music volume first.
  const auto [sfx, music] = mc->GetVolumes();
  return {static_cast<int>(music), static_cast<int>(sfx)};
}

// The arguments swap places for the controller, which clamps them: (120, -5) stores music 100 and
// sound 0.
void SetVolumes(int musicVolume, int soundVolume) {
  if (MusicController* mc = MusicController::Instance()) mc->SetVolumes(soundVolume, musicVolume);
}

}  // namespace kes::audiofn
