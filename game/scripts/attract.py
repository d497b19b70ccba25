"""The attract demo: after ATTRACT_IDLE ms without input in the menu, level 1 plays itself with
"DEMO" on screen. Any key, click or mouse motion returns to the menu; after DEMO_LENGTH ms the
title sequence comes again, and from it the menu, so title, menu and demo follow each other for
as long as nobody plays. Keys in the menu call attract_touch(); the pointer's motion is seen by
the idle check, which runs every ATTRACT_POLL ms while the menu is up. The script data values
"attract_idle" and "demo_length" (ms) shorten both for tests.
"""

import kx

ATTRACT_IDLE = 30000
ATTRACT_POLL = 500
DEMO_LENGTH = 60000

attract_state = {"idle_since": 0, "pointer": None, "demo": False}


def attract_ms(name, default):
    value = kx.GetData(name).strip()
    return int(value) if value.isdigit() and int(value) > 0 else default


def attract_arm():
    """The menu is up: the idle time starts now; a demo still running is over."""
    attract_state["demo"] = False
    kx.CancelCommands("demo")
    attract_state["idle_since"] = kx.GetFrameTime()
    attract_state["pointer"] = None
    attract_schedule()


def attract_schedule():
    kx.CancelCommands("attract")
    kx.CreateCommand("Script", kx.GetFrameTime() + ATTRACT_POLL, script="attract_poll()", mark="attract")


def attract_cancel():
    kx.CancelCommands("attract")


def attract_touch():
    attract_state["idle_since"] = kx.GetFrameTime()


def attract_poll():
    kx.SelectScene(MENU)
    pointer = tuple(kx.GetObjectPos(POINTER))
    if pointer != attract_state["pointer"]:
        if attract_state["pointer"] is not None:
            attract_touch()
        attract_state["pointer"] = pointer
    if kx.GetFrameTime() - attract_state["idle_since"] >= attract_ms("attract_idle", ATTRACT_IDLE):
        demo_start()
    else:
        attract_schedule()


def demo_start():
    attract_cancel()
    kx.DebugOutput("Quillmoor: demo starts\r\n")
    attract_state["demo"] = True
    game_start(1, autoplay=True)
    kx.DefineInput([(code, "on_demo_input()") for code in range(1, 256)] +
                   [(kx.DIMOFS_X, "on_demo_input()"), (kx.DIMOFS_Y, "on_demo_input()")] +
                   [(kx.DIMOFS_BUTTON0 + k, "on_demo_input()") for k in range(3)])
    kx.CreateCommand("Script", kx.GetFrameTime() + attract_ms("demo_length", DEMO_LENGTH), script="demo_end()", mark="demo")


def demo_on():
    return attract_state["demo"]


def demo_stop_play():
    attract_state["demo"] = False
    kx.CancelCommands("demo")
    kx.SelectScene(HALL)
    kx.RemoveCldr(BALL)


def on_demo_input():
    if attract_state["demo"] and kx.GetInputData():
        kx.DebugOutput("Quillmoor: demo stops\r\n")
        demo_stop_play()
        game_quit_to_menu()


def demo_end():
    """The demo's time is up: the title again."""
    if not attract_state["demo"]:
        return
    kx.DebugOutput("Quillmoor: demo ends\r\n")
    powerups_clear()  # no extra ball or capsule flies on through the title
    demo_stop_play()
    kx.CancelCommands("tick")
    kx.CancelCommands("level")
    title_show()
