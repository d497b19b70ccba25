"""Quillmoor's levels as data.

Script modules share one namespace, so every name here is the game's: Level, LEVELS, COLUMNS,
ROWS, SCORES, HITS, UNBREAKABLE and check_levels.

Each level is a name, a ball speed (field units per second) and a grid of bricks, top row first,
one character per cell of the 11 x 8 brick field:

    .  no brick
    1  a brick broken by one hit
    2  a brick that takes two hits
    3  a brick that takes three hits
    #  an unbreakable brick

A level is clear when every breakable brick is gone. Scores per brick kind are in SCORES.
"""

COLUMNS = 11
ROWS = 8

# Points for breaking a brick of each kind (hits before it breaks earn nothing extra).
SCORES = {"1": 50, "2": 100, "3": 200}
HITS = {"1": 1, "2": 2, "3": 3}
UNBREAKABLE = "#"


class Level:
    def __init__(self, name, speed, rows):
        self.name = name
        self.speed = speed
        self.rows = rows

    def bricks(self):
        """(column, row, kind) for every brick, top row first."""
        for row, line in enumerate(self.rows):
            for column, kind in enumerate(line):
                if kind != ".":
                    yield column, row, kind

    def breakable_score(self):
        """The score of breaking every breakable brick of the level."""
        return sum(SCORES[kind] for _, _, kind in self.bricks() if kind != UNBREAKABLE)


LEVELS = [
    Level("First Light", 9.0, [
        "...........",
        "11111111111",
        "11111111111",
        "11111111111",
        "...........",
        "...........",
        "...........",
        "...........",
    ]),
    Level("Stripes", 9.5, [
        "...........",
        "22222222222",
        "11111111111",
        "22222222222",
        "11111111111",
        "...........",
        "...........",
        "...........",
    ]),
    Level("Pyramid", 10.0, [
        ".....3.....",
        "....323....",
        "...22222...",
        "..1111111..",
        ".111111111.",
        "...........",
        "...........",
        "...........",
    ]),
    Level("Gates", 10.5, [
        "#.........#",
        "#.2222222.#",
        "#.2111112.#",
        "#.2133312.#",
        "#.2111112.#",
        "#.2222222.#",
        "#.........#",
        "...........",
    ]),
    Level("Checkers", 11.0, [
        "2.2.2.2.2.2",
        ".1.1.1.1.1.",
        "3.3.3.3.3.3",
        ".1.1.1.1.1.",
        "2.2.2.2.2.2",
        "...........",
        "...........",
        "...........",
    ]),
    Level("Fortress", 11.5, [
        "33333333333",
        "3#2222222#3",
        "3#2111112#3",
        "3#2111112#3",
        "3###...###3",
        "...........",
        "...........",
        "...........",
    ]),
    Level("Diamond", 12.0, [
        ".....1.....",
        "....121....",
        "...12321...",
        "..1233321..",
        "...12321...",
        "....121....",
        ".....1.....",
        "...........",
    ]),
    Level("Quillmoor Hall", 12.5, [
        "#3#3#3#3#3#",
        "22222222222",
        "1.1.1.1.1.1",
        "33.33#33.33",
        "22222222222",
        "11111111111",
        "...........",
        "...........",
    ]),
]


def check_levels(levels=LEVELS):
    """Raises ValueError naming the level when a layout breaks the rules above."""
    for number, level in enumerate(levels, 1):
        where = "level %d (%s)" % (number, level.name)
        if len(level.rows) != ROWS:
            raise ValueError("%s: %d rows, not %d" % (where, len(level.rows), ROWS))
        for row, line in enumerate(level.rows):
            if len(line) != COLUMNS:
                raise ValueError("%s: row %d has %d cells, not %d" % (where, row + 1, len(line), COLUMNS))
            for cell in line:
                if cell not in ".123#":
                    raise ValueError("%s: row %d: unknown brick %r" % (where, row + 1, cell))
        if level.breakable_score() == 0:
            raise ValueError("%s: no breakable brick" % where)
        if not level.speed > 0:
            raise ValueError("%s: speed must be above 0" % where)


check_levels()
