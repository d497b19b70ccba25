"""The title sequence, shown after loading and between two attract demos.

The sequence is the command file "title.txt" of the container (game/data/title.txt, where its
format is described): timeline commands at times after the title's start, the words on screen,
the end, and the moves of the hall's two title cameras. It is read once; a line that cannot be
read is logged and left out. Every command carries the mark "title": a key or a click cancels
them all and goes to the menu, as the file's end line does.
"""

import ast
import gc
import shlex

import kx

TITLE_FILE = "title.txt"
TITLE_OWN_KEYS = ("command", "time", "mark")   # set by the title, not by the file
TITLE_LEVEL = -1   # the bricks shown: the last level's
TITLE_STATS_AT = 1000


class TitleFile:
    """What a title command file says: commands (line, time, CreateCommand keywords), the
    channels its effects use, camera moves {name: (start, end, from, to)}, the end time (None
    without an end line), and one "line N: why" text per line left out."""

    def __init__(self):
        self.commands, self.channels, self.cameras, self.end, self.errors = [], set(), {}, None, []


def title_value(text):
    """A KEY=VALUE value: a number or a key list when it reads as one, else the text itself."""
    try:
        value = ast.literal_eval(text)
    except (ValueError, SyntaxError, MemoryError, RecursionError):
        return text
    return value if isinstance(value, (int, float, tuple)) and not isinstance(value, bool) else text


def title_point(text):
    point = tuple(float(v) for v in text.split(","))
    if len(point) != 3:
        raise ValueError("%r is not X,Y,Z" % text)
    return point


def title_parse_line(title, words, number):
    if words[0] == "camera":
        if len(words) != 6:
            raise ValueError("camera needs NAME FROM TO X,Y,Z X,Y,Z")
        start, end = int(words[2]), int(words[3])
        if end <= start:
            raise ValueError("camera move ends before it starts")
        title.cameras[words[1]] = (start, end, title_point(words[4]), title_point(words[5]))
        return
    time = int(words[0])
    if time < 0 or len(words) < 2:
        raise ValueError("a line is TIME COMMAND KEY=VALUE...")
    kind, rest = words[1], words[2:]
    if kind == "text":
        if not rest:
            raise ValueError("text without words")
        title.commands.append((number, time, dict(command="Script", script="title_text(%r)" % rest)))
    elif kind == "end":
        if rest:
            raise ValueError("end takes nothing after it")
        title.end = time if title.end is None else min(title.end, time)
    else:
        args = dict(command=kind)
        for word in rest:
            key, equals, value = word.partition("=")
            if not equals or not key.isidentifier():
                raise ValueError("%r is not KEY=VALUE" % word)
            if key in TITLE_OWN_KEYS:
                raise ValueError("%s is set by the title" % key)
            args[key] = title_value(value)
        title.commands.append((number, time, args))
        if isinstance(args.get("channel"), int):
            title.channels.add(args["channel"])


def title_parse(text):
    """Reads the text of a title command file into a TitleFile."""
    title = TitleFile()
    for number, line in enumerate(text.splitlines(), 1):
        try:
            words = shlex.split(line, comments=True)
            if words:
                title_parse_line(title, words, number)
        except ValueError as error:
            title.errors.append("line %d: %s" % (number, error))
    if title.end is None:
        title.errors.append("no end line: the title ends after its last command")
        title.end = max([time for _, time, _ in title.commands] + [0]) + 1000
    return title


def title_read():
    try:
        return kx.LoadFile(TITLE_FILE).decode("utf-8", "replace")
    except RuntimeError as error:
        kx.DebugOutput("Quillmoor: no title: %s\r\n" % error)
        return ""


# Read while the modules load: the engine empties its file table once it has started.
TITLE_TEXT = title_read()


def title_load():
    """The title file, read at the first title."""
    if title_state["file"] is None:
        title_state["file"] = title = title_parse(TITLE_TEXT)
        for error in title.errors:
            log("%s %s" % (TITLE_FILE, error))
    return title_state["file"]


title_state = {"start": 0, "on": False, "file": None}


def title_show():
    """Starts the title sequence: the hall with the last level's bricks, the title track."""
    global game
    kx.CancelCommands("title")
    kx.CancelCommands("flash")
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
    title = title_load()
    for number, time, args in title.commands:
        try:
            kx.CreateCommand(time=now + time, mark="title", **args)
        except Exception as error:  # a modder's line that the engine refuses
            log("%s line %d: %s" % (TITLE_FILE, number, error))
    kx.CreateCommand("Script", now + title.end, script="title_end()", mark="title")
    kx.DefineInput([(code, "on_title_input()") for code in range(1, 256)] +
                   [(kx.DIMOFS_BUTTON0 + k, "on_title_input()") for k in range(3)])
    kx.DebugOutput("Quillmoor: title\r\n")
    if kx.GetData("show_stats").strip() == b"1":
        # A second in, when what the last demo left due has run.
        kx.CreateCommand("Script", now + TITLE_STATS_AT, script="title_log_stats()", mark="title")
    title_tick()


def title_log_stats():
    """One line of what the run holds, a second into each title (the memory benchmark compares them)."""
    gc.collect()
    objects = []
    for scene in (HALL, MENU):
        kx.SelectScene(scene)
        objects.append(len(kx.GetObjectNames()))
    memory = {"VmHWM:": "?", "VmRSS:": "?", "RssAnon:": "?", "RssFile:": "?"}
    try:
        with open("/proc/self/status") as status:
            for line in status:
                words = line.split()
                if words and words[0] in memory:
                    memory[words[0]] = words[1]
    except OSError:
        pass
    kx.DebugOutput("Quillmoor: stats: commands %d, hall objects %d, menu objects %d, python objects %d, "
                   "peak memory %s kB, resident %s kB (anonymous %s kB, files %s kB)\r\n"
                   % (kx.GetCommandCount(), objects[0], objects[1], len(gc.get_objects()), memory["VmHWM:"],
                      memory["VmRSS:"], memory["RssAnon:"], memory["RssFile:"]))


def title_tick():
    if not title_state["on"]:
        return
    t = kx.GetFrameTime() - title_state["start"]
    kx.SelectScene(HALL)
    for name, (start, end, a, b) in title_state["file"].cameras.items():
        f = min(1.0, max(0.0, (t - start) / float(end - start)))
        try:
            kx.SetObjectPos(name, tuple(a[k] + (b[k] - a[k]) * f for k in range(3)))
        except RuntimeError as error:
            log("%s camera %s: %s" % (TITLE_FILE, name, error))
            del title_state["file"].cameras[name]
            break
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
    for channel in sorted(title_state["file"].channels):
        if channel > CHANNEL_MENU:  # the game's own channels go on
            kx.ClearChannel(channel)
    kx.DebugOutput("Quillmoor: title ends\r\n")
    menu_show()

