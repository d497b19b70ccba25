"""The title sequence, shown after loading and between two attract demos.

TITLE is the sequence as timeline commands, one per line: the time in ms after the title's start,
then the keywords of kx.CreateCommand. The hall is shot from its three cameras ("cam", the game's
view, and the moving "title_cam_a" and "title_cam_b"): channel 4 draws the shot into the screen,
channel 5 draws the next shot into target 1, and channel 3 brings target 1 onto the screen by a
cross-fade or a swirl. The text channel 0 shows the title. Every command carries the mark "title":
a key or a click cancels them all and goes to the menu, as the last command does at TITLE_LENGTH.
TITLE_CAMERAS move the two title cameras linearly over their shots.
"""

import gc

import kx

TITLE_LENGTH = 9000
CHANNEL_TITLE_FX, CHANNEL_TITLE_SHOT, CHANNEL_TITLE_NEXT = 3, 4, 5
FADE_IN = (0, (0, 2, 0.0), (1000, 2, 1.0))                 # keyframed 0 -> 1 over a second
SWIRL_IN = (0, (0, 2, 0.0), (1000, 2, 1.0))
SWIRL_OUT = (0, (0, 2, 1.0), (1000, 2, 0.0))

TITLE = (
    (0, dict(command="Animate", effect="Scene", scene="hall", camera=1, channel=4, target=0, duration=3500)),
    (0, dict(command="Script", script="title_text(['QUILLMOOR'])")),
    (2500, dict(command="Animate", effect="Scene", scene="hall", camera=2, channel=5, target=1, duration=1000)),
    (2500, dict(command="Animate", effect="CrossFade", src_target=1, blend=2, ctrl=FADE_IN, channel=3,
                target=0, duration=1000)),
    (3500, dict(command="Animate", effect="Scene", scene="hall", camera=2, channel=4, target=0, duration=4500)),
    (3500, dict(command="Script", script="title_text(['QUILLMOOR', 'a game of ball and palette'])")),
    (5500, dict(command="Animate", effect="Scene", scene="hall", camera=2, channel=5, target=1, duration=1000)),
    (5500, dict(command="Animate", effect="DeformTarget", src_target=1, deform_effect=2, width=24,
                max_amplitude=540.0, ctrl=SWIRL_IN, channel=3, target=0, duration=1000)),
    (6500, dict(command="Animate", effect="Scene", scene="hall", camera=0, channel=5, target=1, duration=1000)),
    (6500, dict(command="Animate", effect="DeformTarget", src_target=1, deform_effect=2, width=24,
                max_amplitude=540.0, ctrl=SWIRL_OUT, channel=3, target=0, duration=1000)),
    (6500, dict(command="Script", script="title_text(['QUILLMOOR', 'press a key or click'])")),
    (7500, dict(command="Animate", effect="Scene", scene="hall", camera=0, channel=4, target=0, duration=1500)),
    (TITLE_LENGTH, dict(command="Script", script="title_end()")),
)

# Camera: (start ms, end ms, position at start, position at end); both look at the hall's "look".
TITLE_CAMERAS = {
    "title_cam_a": (0, 3500, (-26.0, -9.0, -16.0), (20.0, -4.0, -22.0)),
    "title_cam_b": (2500, 8000, (9.0, 3.0, -20.0), (-4.0, 6.0, -40.0)),
}
TITLE_LEVEL = -1   # the bricks shown: the last level's

title_state = {"start": 0, "on": False}


def title_show():
    """Starts the title sequence: the hall with the last level's bricks, the title track."""
    global game
    kx.CancelCommands("title")
    attract_cancel()
    now = kx.GetFrameTime()
    title_state["start"] = now
    title_state["on"] = True
    play_music("title")
    old = list(game_leftover_bricks)
    if game is not None:
        old += list(game.bricks)
        game = None
    game_leftover_bricks[:] = list(field_build_bricks(LEVELS[TITLE_LEVEL], old))
    for channel in (CHANNEL_HALL, CHANNEL_MENU):
        kx.CreateCommand("EnableChannel", now, channel=channel, enable=0, mark="title")
    for time, args in TITLE:
        args = dict(args, time=now + time, mark="title")
        kx.CreateCommand(**args)
    kx.DefineInput([(code, "on_title_input()") for code in range(1, 256)] +
                   [(kx.DIMOFS_BUTTON0 + k, "on_title_input()") for k in range(3)])
    kx.DebugOutput("Quillmoor: title\r\n")
    if kx.GetData("show_stats").strip() == b"1":
        title_log_stats()
    title_tick()


def title_log_stats():
    """One line of what the run holds, at each title (the memory benchmark compares them)."""
    gc.collect()
    objects = []
    for scene in (HALL, MENU):
        kx.SelectScene(scene)
        objects.append(len(kx.GetObjectNames()))
    memory = {"VmHWM:": "?", "VmRSS:": "?"}
    try:
        with open("/proc/self/status") as status:
            for line in status:
                if line.split()[0] in memory:
                    memory[line.split()[0]] = line.split()[1]
    except OSError:
        pass
    kx.DebugOutput("Quillmoor: stats: commands %d, hall objects %d, menu objects %d, python objects %d, "
                   "peak memory %s kB, resident %s kB\r\n" % (kx.GetCommandCount(), objects[0], objects[1], len(gc.get_objects()),
                                              memory["VmHWM:"], memory["VmRSS:"]))


def title_tick():
    if not title_state["on"]:
        return
    t = kx.GetFrameTime() - title_state["start"]
    kx.SelectScene(HALL)
    for name, (start, end, a, b) in TITLE_CAMERAS.items():
        f = min(1.0, max(0.0, (t - start) / float(end - start)))
        kx.SetObjectPos(name, tuple(a[k] + (b[k] - a[k]) * f for k in range(3)))
    kx.CancelCommands("title_tick")
    kx.CreateCommand("Script", kx.GetFrameTime() + 1, script="title_tick()", mark="title_tick")


def title_text(lines):
    hud_clear()
    hud_centered(SCREEN_W / 2, SCREEN_H * 0.3, 60, lines[0])
    for k, line in enumerate(lines[1:]):
        hud_centered(SCREEN_W / 2, SCREEN_H * 0.3 + 50 + 26 * k, 20, line)


def on_title_input():
    if kx.GetInputData() & 0x80:
        title_end()


def title_end():
    """Ends the sequence, at its end or at once, and shows the menu."""
    if not title_state["on"]:
        return
    title_state["on"] = False
    kx.CancelCommands("title")
    kx.CancelCommands("title_tick")
    kx.ClearChannel(CHANNEL_TITLE_FX)
    kx.ClearChannel(CHANNEL_TITLE_SHOT)
    kx.ClearChannel(CHANNEL_TITLE_NEXT)
    kx.DebugOutput("Quillmoor: title ends\r\n")
    menu_show()
