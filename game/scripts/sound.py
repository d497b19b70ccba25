"""Quillmoor's music and sound effects.

Sounds and music are loaded while this module loads, when the archive's files can still be
read; play_sound(name) plays one by its short name ("brick",
"hard_brick", "wall", "palette", "lost_ball", "level_clear", "menu_click", "powerup_KIND"). play_music(name)
switches the looping music track ("title" or "game"). Without a sound output (headless runs,
--dump-to-avi) both do nothing.
"""

import kx

SOUND_NAMES = ("brick", "hard_brick", "wall", "palette", "lost_ball", "level_clear", "menu_click",
               "powerup_multi", "powerup_wide", "powerup_slow", "powerup_life")
sound_handles = {}
music_playing = [""]
MUSIC_NAMES = ("title", "game")


def load_sounds():
    for name in SOUND_NAMES:
        try:
            sound_handles[name] = kx.LoadSound("sounds\\%s.ogg" % name)
        except RuntimeError as error:
            kx.DebugOutput("Quillmoor: %s\r\n" % error)


def play_sound(name):
    handle = sound_handles.get(name)
    if handle is None:
        return
    try:
        kx.PlaySound(handle)
    except RuntimeError:
        pass


def play_music(name):
    if music_playing[0] == name:
        return
    music_playing[0] = name
    try:
        kx.PlayMusic("music\\%s.ogg" % name, 1)
    except RuntimeError:
        pass


def load_music():
    for name in MUSIC_NAMES:
        try:
            kx.LoadMusic("music\\%s.ogg" % name)
        except RuntimeError as error:
            kx.DebugOutput("Quillmoor: %s\r\n" % error)


load_sounds()
load_music()
