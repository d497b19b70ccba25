"""Power-ups: capsules that fall from some broken bricks and act when the palette catches them.

Kinds: "multi" (two more balls), "wide" (a wider palette for a while), "slow" (a slower ball for
a while), "life" (one more life). A capsule is a clone of the template "powerup_KIND" with a
circle collider of type TYPE_POWERUP (field.py) moving straight down; only the palette meets it
(on_powerup_caught). Extra balls are clones of "ball" with colliders of type TYPE_BALL, so the
ball's collision functions serve them too; the game loses a life only when the last ball is
gone. Timed effects and the extra balls end with a lost life or at level start. The script data
value "powerups", when set, is a comma-separated list of kinds that every broken brick drops in
turn (tests); otherwise one brick in DROP_ONE_IN drops a kind at random.
"""

import kx

POWERUP_KINDS = ("multi", "wide", "slow", "life")
DROP_ONE_IN = 5
FALL_SPEED = 6.0             # units per second
CAPSULE_RADIUS = 0.4
TIMED_MS = {"wide": 15000, "slow": 12000}
WIDE_FACTOR = 1.8
SLOW_FACTOR = 0.6
EXTRA_BALLS = 2
MAX_BALLS = 8


class PowerUps:
    def __init__(self):
        self.falling = {}         # capsule object name -> kind
        self.extra_balls = []
        self.left = {}            # timed kind -> ms left
        self.frozen = None        # pause: [(name, position, direction, speed)]
        self.dropped = 0


powerups = PowerUps()


def powerups_forced():
    stored = kx.GetData("powerups").decode("latin-1", "replace").strip()
    return [k for k in (w.strip() for w in stored.split(",")) if k in POWERUP_KINDS]


def powerups_drop(x, y):
    """A broken brick at (x, y) may let a capsule fall."""
    forced = powerups_forced()
    if forced:
        kind = forced[powerups.dropped % len(forced)]
    elif kx.RandomInt(DROP_ONE_IN) == 0:
        kind = POWERUP_KINDS[kx.RandomInt(len(POWERUP_KINDS))]
    else:
        return
    powerups.dropped += 1
    kx.SelectScene(HALL)
    name = kx.CloneObject("powerup_" + kind)
    if name is None:
        return
    kx.SetObjectPos(name, (x, y, -0.3))
    kx.CreateCircleCldr(name, (x, y), CAPSULE_RADIUS, (0, -1), FALL_SPEED, 0)
    kx.SetCldrType(name, TYPE_POWERUP)
    powerups.falling[name] = kind


def powerups_remove(name):
    kx.SelectScene(HALL)
    try:
        kx.RemoveCldr(name)
        kx.DeleteObject(name)
    except RuntimeError:
        pass  # gone with the level's copies


def on_powerup_caught():
    (name, _), _other = kx.GetHitFunArg()[:2]
    kx.SetHitFunResult(kx.PASS_THRU)
    kind = powerups.falling.pop(name, None)
    if kind is None or game is None or game.state != FLYING:
        return
    kx.RemoveCldr(name)
    kx.SetObjectPos(name, (0, 0, OUT_OF_SIGHT))
    # Not deleted inside the collision function: at the next frame.
    run_later(1, "powerups_remove(%r)" % name)
    play_sound("powerup_" + kind)
    if kind == "multi":
        powerups_add_balls()
        effect = "%d balls" % (1 + len(powerups.extra_balls))
    elif kind == "wide":
        powerups.left["wide"] = TIMED_MS["wide"]
        powerups_set_palette_width(WIDE_FACTOR)
        effect = "palette width %.1f" % (2 * PALETTE_HALF * WIDE_FACTOR)
    elif kind == "slow":
        if "slow" not in powerups.left:
            game.speed *= SLOW_FACTOR
            kx.SetCldrVelocity(BALL, game.speed)
        powerups.left["slow"] = TIMED_MS["slow"]
        effect = "ball speed %.1f" % game.speed
    else:
        game.lives += 1
        effect = "%d lives" % game.lives
    log("power-up %s caught at %d ms: %s" % (kind, kx.GetFrameTime(), effect))
    hud_refresh()


def powerups_add_balls():
    (x, y), (dx, dy), speed = field_ball_info()
    for k in range(min(EXTRA_BALLS, MAX_BALLS - 1 - len(powerups.extra_balls))):
        name = kx.CloneObject(BALL)
        if name is None:
            return
        turn = 0.35 if k % 2 == 0 else -0.35
        kx.CreateCircleCldr(name, (x, y), BALL_RADIUS, (dx + turn * dy, dy - turn * dx), speed, 1)
        kx.SetCldrType(name, TYPE_BALL)
        powerups.extra_balls.append(name)


def powerups_set_palette_width(factor):
    """Scales the palette's object in x and gives it a collider of that width."""
    kx.SelectScene(HALL)
    handle = kx.GetCtrl(PALETTE, kx.SCALE) or kx.CreateCtrl(PALETTE, kx.SCALE)
    kx.SetConstCtrl(handle, (factor, 1.0, 1.0))
    kx.CalcTransform(PALETTE, kx.GetSceneTime())
    # The collider's points are where the palette is now; it follows the object from there.
    x, half = field_palette_x(), PALETTE_HALF * factor
    kx.CreatePaletteCldr(PALETTE, ((x + half, PALETTE_TOP), (x - half, PALETTE_TOP)), PALETTE_MAX_ANGLE)
    kx.SetCldrType(PALETTE, TYPE_PALETTE)


def powerups_palette_half():
    return PALETTE_HALF * (WIDE_FACTOR if "wide" in powerups.left else 1.0)


def powerups_tick(step):
    """Once a frame while the game runs: counts the timed effects down and drops what fell out."""
    for name, kind in list(powerups.falling.items()):
        if kx.GetCldrInfo(name)[1][1] < BALL_LOST_Y:
            del powerups.falling[name]
            powerups_remove(name)
    for name in list(powerups.extra_balls):
        if kx.GetCldrInfo(name)[1][1] < BALL_LOST_Y:
            powerups.extra_balls.remove(name)
            powerups_remove(name)
    shown = powerups_hud_seconds()
    for kind in list(powerups.left):
        powerups.left[kind] -= step
        if powerups.left[kind] <= 0:
            powerups_end(kind)
    if powerups_hud_seconds() != shown:
        hud_refresh()


def powerups_end(kind):
    del powerups.left[kind]
    if kind == "wide":
        powerups_set_palette_width(1.0)
    elif kind == "slow":
        game.speed /= SLOW_FACTOR
        if game.state == FLYING:
            try:
                kx.SetCldrVelocity(BALL, game.speed)
            except RuntimeError:
                pass  # the ball has left play: the demo or the game is over
    log("power-up %s ends" % kind)


def powerups_ball_lost():
    """The main ball went out: an extra ball takes its place (True), or it was the last (False)."""
    if not powerups.extra_balls:
        return False
    name = powerups.extra_balls.pop(0)
    info = kx.GetCldrInfo(name)
    powerups_remove(name)
    field_release_ball(info[1], info[3], info[4])
    return True


def powerups_clear():
    """Ends every effect and removes the capsules and extra balls (lost life, level start)."""
    for kind in list(powerups.left):
        powerups_end(kind)
    for name in list(powerups.falling) + powerups.extra_balls:
        powerups_remove(name)
    powerups.falling.clear()
    del powerups.extra_balls[:]
    powerups.frozen = None


def powerups_freeze(frozen):
    """Pause (True) takes the moving colliders away and resume (False) gives them back."""
    kx.SelectScene(HALL)
    if frozen:
        powerups.frozen = []
        for name in list(powerups.falling) + powerups.extra_balls:
            info = kx.GetCldrInfo(name)
            powerups.frozen.append((name, info[1], info[2], info[3], info[4]))
            kx.RemoveCldr(name)
        return
    for name, position, radius, direction, speed in powerups.frozen or ():
        kx.CreateCircleCldr(name, position, radius, direction, speed, 0 if name in powerups.falling else 1)
        kx.SetCldrType(name, TYPE_POWERUP if name in powerups.falling else TYPE_BALL)
    powerups.frozen = None


def powerups_hud_seconds():
    return tuple((kind, (ms + 999) // 1000) for kind, ms in sorted(powerups.left.items()))


def powerups_hud():
    """The time left of each timed effect, under the lives."""
    for k, (kind, seconds) in enumerate(powerups_hud_seconds()):
        hud_left(10, 190 + 22 * k, 16, "%s %ds" % (kind.upper(), seconds))


def powerups_autoplay_target():
    """The x of the lowest falling capsule, for the self-playing palette while the ball rises."""
    lowest = None
    for name in powerups.falling:
        (x, y) = kx.GetCldrInfo(name)[1]
        if y > PALETTE_TOP and (lowest is None or y < lowest[1]):
            lowest = (x, y)
    return lowest[0] if lowest else None
