"""The main menu: Play, Options, Scores and Quit, by mouse (a pointer with SetupMouse and buttons as mouse
rectangles with hover and press looks) or keyboard (Up, Down, Enter; Esc quits)."""

import kx

MENU = "menu"
POINTER = "pointer"
MENU_VIEW = (40.0, 30.0)     # the orthographic camera's width and height in scene units
# Button: object, label, rectangle (x0, y0, x1, y1) in scene units.
MENU_BUTTONS = (
    ("btn_play", "Play", (-6.0, 0.5, 6.0, 3.5)),
    ("btn_options", "Options", (-6.0, -3.5, 6.0, -0.5)),
    ("btn_scores", "Scores", (-6.0, -7.5, 6.0, -4.5)),
    ("btn_quit", "Quit", (-6.0, -11.5, 6.0, -8.5)),
)
MOUSE_SCALE = 0.05           # scene units per mouse count

menu_state = {"selected": 0, "pressed": -1, "ready": False}


def menu_screen_y(scene_y):
    return (0.5 - scene_y / MENU_VIEW[1]) * SCREEN_H


def menu_show():
    """Shows the menu, as at start and after a game."""
    kx.CancelCommands("tick")
    kx.CancelCommands("level")
    kx.DebugOutput("Quillmoor: menu\r\n")
    play_music("title")
    show_menu()
    kx.SelectScene(MENU)
    if not menu_state["ready"]:
        kx.SetOrthoCamera(0, MENU_VIEW)
        menu_state["ready"] = True
    kx.SetupMouse(POINTER, (0.0, 0.0, 0.0), (MOUSE_SCALE, -MOUSE_SCALE), (-19.5, 19.5), (-14.5, 14.5))
    kx.ClearMouseRects(POINTER)
    for index, (name, label, rect) in enumerate(MENU_BUTTONS):
        kx.AddMouseRect(name, rect, "on_menu_rect(%d)" % index, POINTER)
    menu_state["selected"] = 0
    menu_state["pressed"] = -1
    kx.DefineInput((
        (kx.DIMOFS_X, "$mousex"),
        (kx.DIMOFS_Y, "$mousey"),
        (kx.DIMOFS_BUTTON0, "$mouselb"),
        (kx.DIK_UP, "on_menu_key(-1)"),
        (kx.DIK_DOWN, "on_menu_key(1)"),
        (kx.DIK_RETURN, "on_menu_enter()"),
        (kx.DIK_NUMPADENTER, "on_menu_enter()"),
        (kx.DIK_SPACE, "on_menu_enter()"),
        (kx.DIK_ESCAPE, "on_menu_escape()"),
    ))
    menu_redraw()
    attract_arm()


def menu_buttons_shown(shown):
    """Puts the buttons in place, or out of sight for the screens drawn over the menu's backdrop."""
    kx.SelectScene(MENU)
    for name, label, rect in MENU_BUTTONS:
        kx.SetObjectPos(name, (0.0 if shown else 100.0, (rect[1] + rect[3]) / 2, 1.0))


def menu_redraw():
    menu_buttons_shown(True)
    for index, (name, label, rect) in enumerate(MENU_BUTTONS):
        look = "button"
        if index == menu_state["pressed"]:
            look = "button_press"
        elif index == menu_state["selected"]:
            look = "button_hover"
        kx.SetMaterial(name, look)
    hud_clear()
    hud_centered(SCREEN_W / 2, 92, 52, "QUILLMOOR")
    hud_centered(SCREEN_W / 2, 134, 16, "a game of ball and palette")
    for index, (name, label, rect) in enumerate(MENU_BUTTONS):
        hud_centered(SCREEN_W / 2, menu_screen_y((rect[1] + rect[3]) / 2), 26, label)
    hud_centered(SCREEN_W / 2, 462, 13, "Mouse or arrow keys move the palette - click or Space launches - Esc or P pauses")


def menu_choose(index):
    attract_cancel()
    play_sound("menu_click")
    if MENU_BUTTONS[index][0] == "btn_play":
        game_start(1)
    elif MENU_BUTTONS[index][0] == "btn_options":
        options_show()
    elif MENU_BUTTONS[index][0] == "btn_scores":
        scores_show()
    else:
        kx.QuitApp()


def on_menu_rect(index):
    event = kx.GetCurMouseEvent()[0]
    if event == kx.MOUSE_IN:
        menu_state["selected"] = index
    elif event == kx.MOUSE_OUT:
        if menu_state["pressed"] == index:
            menu_state["pressed"] = -1
    elif event == kx.MOUSE_DOWN:
        menu_state["selected"] = index
        menu_state["pressed"] = index
    elif event == kx.MOUSE_UP:
        menu_state["pressed"] = -1
        menu_redraw()
        menu_choose(index)
        return
    menu_redraw()


def on_menu_key(step):
    attract_touch()
    if kx.GetInputData() & 0x80:
        menu_state["selected"] = (menu_state["selected"] + step) % len(MENU_BUTTONS)
        play_sound("menu_click")
        menu_redraw()


def on_menu_enter():
    attract_touch()
    if kx.GetInputData() & 0x80:
        menu_choose(menu_state["selected"])


def on_menu_escape():
    attract_touch()
    if kx.GetInputData() & 0x80:
        kx.QuitApp()
