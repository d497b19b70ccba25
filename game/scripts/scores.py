"""High scores: the ten best games, kept in the script data value "high_scores".

The value is text: the line "Quillmoor scores 1", then one line "SCORE NAME" per place, best
first. A missing value is an empty table; a value that is not such a table (damaged, or written by something else) is replaced by an
empty table. After a game whose score enters the table the player types a name (letters, digits
and blanks; Backspace deletes, Enter keeps it) and the table is shown.
"""

import kx

SCORES_KEY = "high_scores"
SCORES_HEADER = b"Quillmoor scores 1"
SCORES_PLACES = 10
NAME_LENGTH = 10
NAME_KEYS = dict(
    [(getattr(kx, "DIK_" + c), c) for c in "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"] + [(kx.DIK_SPACE, " ")])

name_entry = {"score": 0, "name": ""}


def scores_parse(data):
    """The table in data as (score, name) pairs, or None when data is not a table."""
    lines = data.replace(b"\r", b"").split(b"\n")
    if lines[-1] == b"":
        lines.pop()
    if not lines or lines[0] != SCORES_HEADER or len(lines) > SCORES_PLACES + 1:
        return None
    table = []
    for line in lines[1:]:
        score, _, name = line.partition(b" ")
        if not score.isdigit() or len(score) > 9 or len(name) > NAME_LENGTH:
            return None
        text = name.decode("ascii", "replace")
        if any(c != " " and c not in NAME_KEYS.values() for c in text):
            return None
        table.append((int(score), text))
    if table != sorted(table, key=lambda entry: -entry[0]):
        return None
    return table


def scores_load():
    data = kx.GetData(SCORES_KEY)
    if not data:
        return []
    table = scores_parse(data)
    if table is None:
        log("high score table replaced")
        table = []
        scores_save(table)
    return table


def scores_save(table):
    text = b"\n".join([SCORES_HEADER] + [b"%d %s" % (score, name.encode("ascii")) for score, name in table])
    kx.SetData(SCORES_KEY, text + b"\n")


def scores_place(table, score):
    """The 0-based place a score takes in the table, or -1 when it does not enter it."""
    if score <= 0:
        return -1
    place = sum(1 for entry in table if entry[0] >= score)
    return place if place < SCORES_PLACES else -1


def scores_game_over(score):
    """After a game: asks for a name when the score enters the table; True when it does."""
    if scores_place(scores_load(), score) < 0:
        return False
    name_entry["score"] = score
    name_entry["name"] = ""
    kx.DefineInput(tuple((key, "on_name_key(%d)" % key) for key in NAME_KEYS) + (
        (kx.DIK_BACK, "on_name_back()"),
        (kx.DIK_RETURN, "on_name_enter()"),
        (kx.DIK_NUMPADENTER, "on_name_enter()"),
    ))
    name_redraw()
    return True


def name_redraw():
    hud_clear()
    hud_message(["NEW HIGH SCORE", "Score %d" % name_entry["score"], "Type your name:",
                 name_entry["name"] + "_", "Enter keeps it"])


def on_name_key(key):
    if pressed() and len(name_entry["name"]) < NAME_LENGTH:
        name_entry["name"] += NAME_KEYS[key]
        name_redraw()


def on_name_back():
    if pressed():
        name_entry["name"] = name_entry["name"][:-1]
        name_redraw()


def on_name_enter():
    if not pressed():
        return
    name = name_entry["name"].strip() or "PLAYER"
    table = scores_load()
    place = scores_place(table, name_entry["score"])
    if place >= 0:
        table.insert(place, (name_entry["score"], name))
        scores_save(table[:SCORES_PLACES])
        log("high score %d by %s, place %d" % (name_entry["score"], name, place + 1))
    scores_show()


def scores_show():
    """The table on screen until a key or click returns to the menu."""
    table = scores_load()
    log("high scores: " + (", ".join("%d %s" % entry for entry in table) or "none"))
    kx.CancelCommands("tick")
    kx.CancelCommands("level")
    show_menu()
    menu_buttons_shown(False)
    kx.ClearMouseRects(POINTER)
    kx.DefineInput((
        (kx.DIMOFS_BUTTON0, "on_scores_leave()"),
        (kx.DIK_RETURN, "on_scores_leave()"),
        (kx.DIK_SPACE, "on_scores_leave()"),
        (kx.DIK_ESCAPE, "on_scores_leave()"),
    ))
    hud_clear()
    hud_centered(SCREEN_W / 2, 115, 36, "HIGH SCORES")
    if not table:
        hud_centered(SCREEN_W / 2, 240, 22, "No scores yet")
    for k, (score, name) in enumerate(table):
        hud_right(SCREEN_W / 2 - 20, 160 + 27 * k, 20, "%d. %s" % (k + 1, name))
        hud_left(SCREEN_W / 2 + 20, 160 + 27 * k, 20, "%d" % score)
    hud_centered(SCREEN_W / 2, 440, 16, "Press Enter to return")


def on_scores_leave():
    if pressed():
        menu_show()
