"""Options: the music and effects volumes (kept by kx.SetVolumes) and the palette's speed with
the arrow keys (kept in the script data value "palette_speed"), each applied as it changes.
Up and Down choose a line, Left and Right change it, Enter on Back or Esc returns to the menu."""

import kx

PALETTE_SPEEDS = (8, 30)     # the keyboard palette speed's range, units per second
VOLUME_STEP, SPEED_STEP = 10, 2
OPTION_LINES = ("Music volume", "Effects volume", "Palette speed", "Back")

options_state = {"selected": 0}


def options_palette_speed():
    """The keyboard palette speed: the kept value when it is a number in range, else the default."""
    stored = kx.GetData("palette_speed").strip()
    if stored.isdigit() and PALETTE_SPEEDS[0] <= int(stored) <= PALETTE_SPEEDS[1]:
        return float(int(stored))
    return KEY_SPEED


def options_values():
    music, effects = kx.GetVolumes()
    return [music, effects, int(options_palette_speed())]


def options_log():
    log("options: music %d, effects %d, palette speed %d" % tuple(options_values()))


def options_show():
    menu_buttons_shown(False)
    kx.ClearMouseRects(POINTER)
    options_state["selected"] = 0
    kx.DefineInput((
        (kx.DIK_UP, "on_options_move(-1)"),
        (kx.DIK_DOWN, "on_options_move(1)"),
        (kx.DIK_LEFT, "on_options_change(-1)"),
        (kx.DIK_RIGHT, "on_options_change(1)"),
        (kx.DIK_RETURN, "on_options_enter()"),
        (kx.DIK_NUMPADENTER, "on_options_enter()"),
        (kx.DIK_ESCAPE, "on_options_leave()"),
        (kx.DIMOFS_BUTTON0, "on_options_leave()"),
    ))
    options_log()
    options_redraw()


def options_redraw():
    values = options_values()
    hud_clear()
    hud_centered(SCREEN_W / 2, 130, 40, "OPTIONS")
    for k, label in enumerate(OPTION_LINES):
        text = label if k == len(values) else "%s: %d" % (label, values[k])
        if k == options_state["selected"]:
            text = "> %s <" % text
        hud_centered(SCREEN_W / 2, 200 + 48 * k, 24, text)
    hud_centered(SCREEN_W / 2, 440, 14, "Up and Down choose - Left and Right change - Esc returns")


def on_options_move(step):
    if pressed():
        options_state["selected"] = (options_state["selected"] + step) % len(OPTION_LINES)
        play_sound("menu_click")
        options_redraw()


def on_options_change(sign):
    if not pressed() or options_state["selected"] == 3:
        return
    music, effects, speed = options_values()
    if options_state["selected"] == 2:
        speed = min(max(speed + sign * SPEED_STEP, PALETTE_SPEEDS[0]), PALETTE_SPEEDS[1])
        kx.SetData("palette_speed", b"%d" % speed)
    elif options_state["selected"] == 1:
        kx.SetVolumes(music, effects + sign * VOLUME_STEP)
    else:
        kx.SetVolumes(music + sign * VOLUME_STEP, effects)
    play_sound("menu_click")
    options_log()
    options_redraw()


def on_options_enter():
    if pressed() and options_state["selected"] == 3:
        menu_show()


def on_options_leave():
    if pressed():
        menu_show()
