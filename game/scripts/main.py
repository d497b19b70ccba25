"""Quillmoor's start: Main() is run by the command file "demo_script.bin".

Three channels stay on for the whole run: channel 3 shows the menu scene, channel 2 the hall,
channel 0 the text on top; show_menu() and show_hall() switch between the two scenes. Channel 1,
between the hall and the text, shows the flashes of looks.py, and channels 4 to 6 the title. When the
script data value "autoplay" holds a level number, the game starts that level at once and plays
itself (tests and shows); "lives", when set, is the number of lives a game starts with;
"quit_after" (a number of ms) ends the program at that frame time, and "quit_on_clear" ("1")
when a level is cleared (tests and benchmarks); "title" set to "0" starts at the menu without the
title sequence.
"""

import kx

FOREVER_MS = 2000000000
CHANNEL_TEXT, CHANNEL_FLASH, CHANNEL_HALL, CHANNEL_MENU = 0, 1, 2, 3


run_later_count = [0]


def run_later(delay_ms, snippet):
    """Runs snippet once, delay_ms from now. A timeline command stays in the list after it has run
    until it is cancelled, so the command cancels itself as it runs."""
    run_later_count[0] += 1
    mark = "later %d" % run_later_count[0]
    kx.CreateCommand("Script", kx.GetFrameTime() + delay_ms, script="kx.CancelCommands(%r); %s" % (mark, snippet),
                     mark=mark)


def show_scene_channels(hall):
    now = kx.GetFrameTime()
    kx.CancelCommands("channels")
    kx.CreateCommand("EnableChannel", now, channel=CHANNEL_HALL, enable=1 if hall else 0, mark="channels")
    kx.CreateCommand("EnableChannel", now, channel=CHANNEL_MENU, enable=0 if hall else 1, mark="channels")


def show_hall():
    show_scene_channels(True)


def show_menu():
    show_scene_channels(False)


def Main():
    hud_set_font()
    now = kx.GetFrameTime()
    kx.CreateCommand("Animate", now, effect="Scene", scene=MENU, channel=CHANNEL_MENU, target=0, duration=FOREVER_MS)
    kx.CreateCommand("Animate", now, effect="Scene", scene=HALL, channel=CHANNEL_HALL, target=0, duration=FOREVER_MS)
    kx.CreateCommand("Animate", now, effect="Text", channel=CHANNEL_TEXT, target=0, duration=FOREVER_MS)
    field_setup()
    quit_after = kx.GetData("quit_after").strip()
    if quit_after.isdigit():
        kx.CreateCommand("Script", int(quit_after), script="kx.QuitApp()")
    autoplay = kx.GetData("autoplay").strip()
    if autoplay.isdigit() and 1 <= int(autoplay) <= len(LEVELS):
        game_start(int(autoplay), autoplay=True)
    elif kx.GetData("title").strip() == b"0":
        menu_show()
    else:
        title_show()
