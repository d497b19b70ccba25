"""The playing field of the hall scene: geometry, colliders, bricks and the collision table.

The field lies in the scene's x-y plane. Bricks sit in the cells of an 11 x 8 grid (COLUMNS x
ROWS of levels.py) whose top row is at y = FIELD_TOP_ROW; they are clones of the template
objects "brick_1", "brick_2", "brick_3" and "brick_hard" made at level start. The collision
functions only tell play.py what was hit (on_ball_hit_*); the rules live there.
"""

import kx

HALL = "hall"
BALL = "ball"
PALETTE = "palette"

# Collider types: rows and columns of the collision table.
TYPE_BALL, TYPE_WALL, TYPE_BRICK, TYPE_PALETTE, TYPE_POWERUP = 0, 1, 2, 3, 4
COLLISION_TABLE = (
    (-1, 0, 1, 2, -1),
    (0, -1, -1, -1, -1),
    (1, -1, -1, -1, -1),
    (2, -1, -1, -1, 3),
    (-1, -1, -1, 3, -1),
)
COLLISION_FUNCTIONS = ("on_ball_hit_wall()", "on_ball_hit_brick()", "on_ball_hit_palette()", "on_powerup_caught()")

CELL_W, CELL_H = 2.0, 0.9
BRICK_HALF_W, BRICK_HALF_H = 0.95, 0.39
FIELD_LEFT_COLUMN = -10.0
FIELD_TOP_ROW = 10.0
WALL_INNER = 11.0            # side walls at x = -11 and 11, the top wall at y = 11
PALETTE_Y = -8.0
PALETTE_TOP = PALETTE_Y + 0.25
PALETTE_HALF = 1.8
PALETTE_LIMIT = WALL_INNER - PALETTE_HALF
PALETTE_MAX_ANGLE = 60.0     # degrees of the outgoing direction at the palette's ends
BALL_RADIUS = 0.4
BALL_REST_Y = PALETTE_TOP + BALL_RADIUS + 0.02
BALL_LOST_Y = -11.0
OUT_OF_SIGHT = 2000.0        # z of the templates and of broken bricks
MOUSE_SENSITIVITY = 0.04     # field units per mouse count

TEMPLATES = {"1": "brick_1", "2": "brick_2", "3": "brick_3", "#": "brick_hard"}
# The look of a brick by kind and hits left.
LOOKS = {("2", 1): "brick_2_cracked", ("3", 2): "brick_3_cracked", ("3", 1): "brick_3_broken"}


def cell_position(column, row):
    return FIELD_LEFT_COLUMN + CELL_W * column, FIELD_TOP_ROW - CELL_H * row


def rectangle(x0, y0, x1, y1):
    return ((x0, y0), (x1, y0), (x1, y1), (x0, y1))


def field_setup():
    """The detector, the walls and the palette of the hall; run once at start."""
    kx.SelectScene(HALL)
    kx.CreateArkanoidCollision()
    kx.SetCollisionTable(COLLISION_TABLE, COLLISION_FUNCTIONS)
    walls = {
        "wall_left": rectangle(-WALL_INNER - 1, -14, -WALL_INNER, WALL_INNER + 1),
        "wall_right": rectangle(WALL_INNER, -14, WALL_INNER + 1, WALL_INNER + 1),
        "wall_top": rectangle(-WALL_INNER - 1, WALL_INNER, WALL_INNER + 1, WALL_INNER + 1),
    }
    for name, points in walls.items():
        kx.CreatePolyCldr(name, points)
        kx.SetCldrType(name, TYPE_WALL)
    kx.SetPaletteCtrl(PALETTE)
    kx.SetupPalette(PALETTE, (0, PALETTE_Y, 0), 0, MOUSE_SENSITIVITY, (-PALETTE_LIMIT, PALETTE_LIMIT))
    # The collider keeps its points where the object's world matrix is now: make it current.
    kx.CalcTransform(PALETTE, 0)
    # The first end is the right one: a hit right of the centre sends the ball to the right.
    kx.CreatePaletteCldr(PALETTE, ((PALETTE_HALF, PALETTE_TOP), (-PALETTE_HALF, PALETTE_TOP)), PALETTE_MAX_ANGLE)
    kx.SetCldrType(PALETTE, TYPE_PALETTE)


class Brick:
    def __init__(self, name, column, row, kind):
        self.name = name
        self.column = column
        self.row = row
        self.kind = kind
        self.hits_left = HITS.get(kind, 0)
        self.x, self.y = cell_position(column, row)

    def breakable(self):
        return self.kind != UNBREAKABLE


def field_build_bricks(level, old_bricks):
    """Clones the level's bricks into place, after removing old_bricks; returns them by name."""
    kx.SelectScene(HALL)
    for name in old_bricks:
        kx.RemoveCldr(name)
    kx.DeleteCopies()
    bricks = {}
    for column, row, kind in level.bricks():
        name = kx.CloneObject(TEMPLATES[kind])
        brick = Brick(name, column, row, kind)
        kx.SetObjectPos(name, (brick.x, brick.y, 0))
        kx.CreatePolyCldr(name, rectangle(brick.x - BRICK_HALF_W, brick.y - BRICK_HALF_H,
                                          brick.x + BRICK_HALF_W, brick.y + BRICK_HALF_H))
        kx.SetCldrType(name, TYPE_BRICK)
        bricks[name] = brick
    return bricks


def field_damage_brick(brick):
    kx.SetMaterial(brick.name, LOOKS[(brick.kind, brick.hits_left)])


def field_remove_brick(brick):
    kx.RemoveCldr(brick.name)
    kx.SetObjectPos(brick.name, (0, 0, OUT_OF_SIGHT))


def field_palette_x():
    return kx.GetPalettePos(PALETTE)[0]


def field_move_palette_to(x):
    counts = int(round((x - field_palette_x()) / MOUSE_SENSITIVITY))
    if counts:
        kx.MovePalette(PALETTE, counts)


def field_hold_ball(x):
    """The ball rests on the palette without a collider."""
    kx.SelectScene(HALL)
    kx.RemoveCldr(BALL)
    kx.SetObjectPos(BALL, (x, BALL_REST_Y, -0.2))


def field_release_ball(position, direction, speed):
    kx.SelectScene(HALL)
    kx.CreateCircleCldr(BALL, position, BALL_RADIUS, direction, speed, 1)
    kx.SetCldrType(BALL, TYPE_BALL)


def field_ball_info():
    """(x, y), (direction x, direction y), speed of the flying ball."""
    info = kx.GetCldrInfo(BALL)
    return info[1], info[3], info[4]
