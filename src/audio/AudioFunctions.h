#pragma once
// The operations behind the script module's music and sound functions, with their error texts
// (thrown as kes::Error). They act on the live MusicController; without one, loading and playing
// fail and the volumes read as their defaults.
#include <string>
#include <utility>

namespace kes::audiofn {

void LoadMusic(const std::string& name);              // Cannot load music file "name"
void PlayMusic(const std::string& name, int loop);    // Cannot play music file "name"
void StopMusic();
int LoadSound(const std::string& name);               // Cannot load sound file "name"
void PlaySound(int handle);                           // Cannot play specified sound
std::pair<int, int> GetVolumes();                     // (music volume, sound volume)
void SetVolumes(int musicVolume, int soundVolume);

}  // namespace kes::audiofn
