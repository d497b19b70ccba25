"""Text on screen: the game's font, the score panel and the centred messages.

All text is drawn in the pixels of a 640 x 480 screen (the font's scale), whatever the real
display size. The Text effect shows every placed letter, so each screen redraws its text whole:
hud_clear() and then the draw functions.
"""

import kx

SCREEN_W = 640.0
SCREEN_H = 480.0


def hud_set_font():
    kx.SetFont(TEXTURE, LETTERS, (SCREEN_W, SCREEN_H))


def hud_clear():
    kx.DeleteAllLetters()


def hud_centered(x, y, height, text):
    if kx.DrawText((0, 0), height, text) >= 0:
        kx.CenterLastText((x, y))


def hud_left(x, y, height, text):
    kx.DrawText((x, y), height, text)


def hud_right(x, y, height, text):
    if kx.DrawText((0, 0), height, text) >= 0:
        kx.RightAlignLastText((x, y))


def hud_game(score, lives, level_number, level_name):
    """The side panels of the hall: score and lives on the left, the level on the right."""
    hud_left(10, 40, 16, "SCORE")
    hud_left(10, 60, 22, "%d" % score)
    hud_left(10, 120, 16, "LIVES")
    hud_left(10, 140, 22, "%d" % lives)
    hud_right(630, 40, 16, "LEVEL")
    hud_right(630, 60, 22, "%d" % level_number)
    words = level_name.split()
    for k, word in enumerate(words):
        hud_right(630, 100 + 18 * k, 14, word)


def hud_message(lines, selected=-1):
    """Centred lines of text in the middle of the screen; the selected line is bracketed."""
    top = SCREEN_H / 2 - 18 * len(lines)
    for k, line in enumerate(lines):
        text = "> %s <" % line if k == selected else line
        hud_centered(SCREEN_W / 2, top + 36 * k + 18, 30 if k == 0 else 24, text)
