"""The rules of play: one game of Quillmoor from level start to game over.

The game state is the object `game` (class Game). The hall's collision functions call
on_ball_hit_wall, on_ball_hit_brick and on_ball_hit_palette; game_tick runs once a frame from
a timeline command (and pauses the game when the window loses the focus); the input bindings of play call the on_play_* functions. The game logs its
own lines through kx.DebugOutput: level start, every broken brick with its score, every lost
life, level clear and game over.
"""

import math

import kx

START_LIVES = 3
LAUNCH_DIRECTION = (0.3, 1.0)
SPEED_UP_EVERY = 8000        # ms of flight between two speed-ups
SPEED_UP_FACTOR = 1.06
SPEED_UP_LIMIT = 1.6         # at most this many times the level's speed
LOOP_SPEED_FACTOR = 1.2      # each round through all levels is this much faster
KEY_SPEED = 16.0             # default palette speed with the arrow keys, units per second
CLEAR_PAUSE = 1500           # ms between a level's clearing and the next level
AUTOPLAY_LAUNCH_DELAY = 500  # ms an autoplayed ball waits on the palette
STUCK_AFTER = 10000          # ms without a breakable brick hit: walls and steel turn the ball
STUCK_TURN = 0.12            # radians of that turn, alternating in sign

# States of a game.
WAITING, FLYING, CLEARED, PAUSED, OVER = "waiting", "flying", "cleared", "paused", "over"


def log(text):
    kx.DebugOutput("Quillmoor: %s\r\n" % text)


class Game:
    def __init__(self, level_index, autoplay, lives):
        self.level_index = level_index  # 0-based into LEVELS
        self.round = 0                  # times all levels were cleared
        self.score = 0
        self.lives = lives
        self.autoplay = autoplay
        self.state = WAITING
        self.paused_state = None
        self.pause_choice = 0
        self.bricks = {}
        self.breakable_left = 0
        self.speed = 0.0
        self.flight_time = 0
        self.wait_time = 0
        self.last_tick = kx.GetFrameTime()
        self.saved_flight = None
        self.last_progress = 0
        self.saved_aim = None       # autoplay: (ball direction, outgoing angle) of this descent
        self.turns = 0

    def level(self):
        return LEVELS[self.level_index]

    def level_speed(self):
        return self.level().speed * LOOP_SPEED_FACTOR ** self.round


game = None
game_leftover_bricks = []   # bricks of an ended game, removed at the next level start


def game_start(level_number, autoplay=False):
    """A new game from level_number (1-based)."""
    global game
    stored = kx.GetData("lives")
    lives = int(stored) if stored.strip().isdigit() and int(stored) > 0 else START_LIVES
    if game is not None:
        game_leftover_bricks.extend(game.bricks)
    game = Game(level_number - 1, autoplay, lives)
    play_music("game")
    show_hall()
    play_bind_input()
    level_start()
    tick_schedule()


def level_start():
    powerups_clear()
    level = game.level()
    game.bricks = field_build_bricks(level, list(game.bricks) + game_leftover_bricks)
    del game_leftover_bricks[:]
    looks_setup()
    game.breakable_left = sum(1 for b in game.bricks.values() if b.breakable())
    game.speed = game.level_speed()
    log("level %d (%s) starts" % (game.level_index + 1, level.name))
    ball_wait()
    hud_refresh()


def ball_wait():
    game.state = WAITING
    game.wait_time = 0
    looks_hide_trail()
    kx.SetPaletteVelocity(PALETTE, 0)
    field_hold_ball(field_palette_x())


def ball_launch():
    if game is None or game.state != WAITING:
        return
    game.state = FLYING
    game.flight_time = 0
    game.last_progress = kx.GetFrameTime()
    field_release_ball((field_palette_x(), BALL_REST_Y), LAUNCH_DIRECTION, game.speed)


def hud_refresh():
    hud_clear()
    level = game.level()
    hud_game(game.score, game.lives, game.level_index + 1, level.name)
    powerups_hud()
    if game.state == PAUSED:
        hud_message(["PAUSED", "Resume", "Quit to menu"], game.pause_choice + 1)
    elif game.state == WAITING and not game.autoplay:
        hud_centered(SCREEN_W / 2, SCREEN_H * 0.62, 18, "Click or press Space to launch")
    elif game.state == CLEARED:
        hud_message(["Level %d clear" % (game.level_index + 1)])
    elif game.state == OVER:
        hud_message(["GAME OVER", "Score %d" % game.score])
    if demo_on():
        hud_centered(SCREEN_W / 2, SCREEN_H * 0.55, 40, "DEMO")


# --- The frame tick ------------------------------------------------------------------------

def tick_schedule():
    kx.CancelCommands("tick")
    kx.CreateCommand("Script", kx.GetFrameTime() + 1, script="game_tick()", mark="tick")


def game_tick():
    if game is None or game.state == OVER:
        return
    now = kx.GetFrameTime()
    step = now - game.last_tick
    game.last_tick = now
    tick_schedule()
    if game.state in (WAITING, FLYING) and not game.autoplay and not kx.HasFocus():
        game_pause()
        return
    if game.state == WAITING:
        kx.SelectScene(HALL)
        if game.autoplay:
            field_move_palette_to(0.0)
        field_hold_ball(field_palette_x())
        game.wait_time += step
        if game.autoplay and game.wait_time >= AUTOPLAY_LAUNCH_DELAY:
            ball_launch()
    elif game.state == FLYING:
        kx.SelectScene(HALL)
        (x, y), direction, speed = field_ball_info()
        if y < BALL_LOST_Y:
            if not powerups_ball_lost():
                life_lost()
            return
        powerups_tick(step)
        looks_follow_ball(x, y)
        game.flight_time += step
        if game.flight_time >= SPEED_UP_EVERY:
            game.flight_time = 0
            game.speed = min(game.speed * SPEED_UP_FACTOR, game.level_speed() * SPEED_UP_LIMIT)
            kx.SetCldrVelocity(BALL, game.speed)
        if game.autoplay:
            autoplay_follow(x, y, direction)


def life_lost():
    play_sound("lost_ball")
    powerups_clear()
    looks_flash(FLASH_LIFE_LOST)
    game.lives -= 1
    log("life lost, %d left" % game.lives)
    if game.lives > 0:
        game.speed = game.level_speed()
        ball_wait()
        hud_refresh()
        return
    game.state = OVER
    kx.SelectScene(HALL)
    kx.RemoveCldr(BALL)
    log("game over, score %d" % game.score)
    hud_refresh()
    kx.CancelCommands("tick")
    if not game.autoplay and scores_game_over(game.score):
        return
    kx.CreateCommand("Script", kx.GetFrameTime() + 2500, script="menu_show()", mark="tick")


def level_clear():
    game.state = CLEARED
    powerups_clear()
    looks_flash(FLASH_LEVEL_CLEAR)
    play_sound("level_clear")
    kx.RemoveCldr(BALL)
    log("level %d clear, score %d" % (game.level_index + 1, game.score))
    hud_refresh()
    if kx.GetData("quit_on_clear").strip() == b"1":
        kx.QuitApp()
    kx.CreateCommand("Script", kx.GetFrameTime() + CLEAR_PAUSE, script="level_next()", mark="level")


def level_next():
    if game is None or game.state != CLEARED:
        return
    game.level_index += 1
    if game.level_index == len(LEVELS):
        game.level_index = 0
        game.round += 1
    level_start()


# --- Collisions ----------------------------------------------------------------------------

def ball_unstick():
    """A ball that has hit nothing breakable for a while may be caught in a loop between walls
    and steel: each such bounce turns it a little."""
    if game is None or game.state != FLYING or kx.GetFrameTime() - game.last_progress < STUCK_AFTER:
        return
    game.turns += 1
    (dx, dy) = field_ball_info()[1]
    angle = STUCK_TURN if game.turns % 2 else -STUCK_TURN
    kx.SetCldrDirection(BALL, (dx * math.cos(angle) - dy * math.sin(angle), dx * math.sin(angle) + dy * math.cos(angle)))


def on_ball_hit_wall():
    play_sound("wall")
    ball_unstick()


def on_ball_hit_palette():
    play_sound("palette")


def on_ball_hit_brick():
    name = kx.GetHitFunArg()[1][0]
    brick = game.bricks.get(name) if game else None
    if brick is None or game.state != FLYING:
        kx.SetHitFunResult(kx.PASS_THRU)
        return
    if not brick.breakable():
        play_sound("hard_brick")
        ball_unstick()
        return
    game.last_progress = kx.GetFrameTime()
    brick.hits_left -= 1
    if brick.hits_left > 0:
        play_sound("brick")
        field_damage_brick(brick)
        return
    play_sound("brick")
    points = SCORES[brick.kind]
    game.score += points
    del game.bricks[name]
    field_remove_brick(brick)
    powerups_drop(brick.x, brick.y)
    looks_brick_broken(brick.x, brick.y)
    game.breakable_left -= 1
    log("brick %d,%d broken at (%.1f, %.1f): +%d, score %d"
        % (brick.row + 1, brick.column + 1, brick.x, brick.y, points, game.score))
    if game.breakable_left == 0:
        level_clear()
    else:
        hud_refresh()


# --- Player input --------------------------------------------------------------------------

def play_bind_input():
    kx.DefineInput((
        (kx.DIMOFS_X, "$palette"),
        (kx.DIMOFS_BUTTON0, "on_play_launch()"),
        (kx.DIK_SPACE, "on_play_launch()"),
        (kx.DIK_LEFT, "on_play_arrow(-1)"),
        (kx.DIK_RIGHT, "on_play_arrow(1)"),
        (kx.DIK_ESCAPE, "on_play_pause()"),
        (kx.DIK_P, "on_play_pause()"),
    ))


def pause_bind_input():
    kx.DefineInput((
        (kx.DIMOFS_BUTTON0, "on_pause_choose()"),
        (kx.DIK_RETURN, "on_pause_choose()"),
        (kx.DIK_SPACE, "on_pause_choose()"),
        (kx.DIK_UP, "on_pause_move(-1)"),
        (kx.DIK_DOWN, "on_pause_move(1)"),
        (kx.DIK_ESCAPE, "on_pause_resume()"),
        (kx.DIK_P, "on_pause_resume()"),
    ))


def pressed():
    return kx.GetInputData() & 0x80


def on_play_launch():
    if pressed() and game.state == WAITING:
        ball_launch()
        hud_refresh()


def on_play_arrow(sign):
    if game.state in (WAITING, FLYING):
        kx.SetPaletteVelocity(PALETTE, sign * options_palette_speed() if pressed() else 0)


def on_play_pause():
    if pressed() and game.state in (WAITING, FLYING):
        game_pause()


def game_pause():
    """Freezes the ball (its collider goes away and comes back on resume) and shows the menu."""
    game.paused_state = game.state
    game.state = PAUSED
    game.pause_choice = 0
    kx.SelectScene(HALL)
    kx.SetPaletteVelocity(PALETTE, 0)
    if game.paused_state == FLYING:
        game.saved_flight = field_ball_info()
        kx.RemoveCldr(BALL)
    powerups_freeze(True)
    pause_bind_input()
    log("paused")
    hud_refresh()


def on_pause_move(step):
    if pressed() and game.state == PAUSED:
        game.pause_choice = (game.pause_choice + step) % 2
        play_sound("menu_click")
        hud_refresh()


def on_pause_resume():
    if pressed() and game.state == PAUSED:
        game_resume()


def on_pause_choose():
    if not pressed() or game.state != PAUSED:
        return
    play_sound("menu_click")
    if game.pause_choice == 0:
        game_resume()
    else:
        game_quit_to_menu()


def game_resume():
    game.state = game.paused_state
    if game.state == FLYING:
        position, direction, speed = game.saved_flight
        field_release_ball(position, direction, speed)
    powerups_freeze(False)
    game.last_tick = kx.GetFrameTime()
    play_bind_input()
    log("resumed")
    hud_refresh()


def game_quit_to_menu():
    global game
    kx.CancelCommands("tick")
    kx.CancelCommands("level")
    powerups_clear()
    game.state = OVER
    game_leftover_bricks.extend(game.bricks)
    game = None
    menu_show()


# --- Self-playing --------------------------------------------------------------------------

def autoplay_follow(x, y, direction):
    """Puts the palette under the ball; when it comes down, the hit sends it at a brick."""
    dx, dy = direction
    if dy >= 0:
        target = powerups_autoplay_target()
        field_move_palette_to(max(-PALETTE_LIMIT, min(PALETTE_LIMIT, x if target is None else target)))
        return
    # Where the ball meets the palette's height, folded at the side walls.
    travel = (y - BALL_REST_Y) / -dy * dx
    span = 2 * (WALL_INNER - BALL_RADIUS)
    u = (x + travel + WALL_INNER - BALL_RADIUS) % (2 * span)
    landing = (u if u <= span else 2 * span - u) - (WALL_INNER - BALL_RADIUS)
    if game.saved_aim is None or game.saved_aim[0] != direction:
        game.saved_aim = (direction, autoplay_aim(landing))
    angle = game.saved_aim[1]
    # The outgoing angle from the vertical is set by how far right of the palette's centre the
    # ball lands.
    offset = angle / math.radians(PALETTE_MAX_ANGLE) * PALETTE_HALF
    field_move_palette_to(max(-PALETTE_LIMIT, min(PALETTE_LIMIT, landing - offset)))


def autoplay_aim(landing):
    """The angle from the vertical at which the ball leaving the palette at landing goes
    straight to a brick it can reach: the one nearest the left wall (once a column is open, the
    ball works above the bricks), else the nearest in angle."""
    limit = math.radians(PALETTE_MAX_ANGLE) * 0.8
    reach = BRICK_HALF_H + BALL_RADIUS
    best, fallback = None, None
    for brick in game.bricks.values():
        if not brick.breakable():
            continue
        goal = (brick.x, brick.y - reach)
        angle = math.atan2(goal[0] - landing, goal[1] - BALL_REST_Y)
        if abs(angle) > limit:
            continue
        if fallback is None or abs(angle) < abs(fallback[1]):
            fallback = (brick, angle)
        if best is not None and (brick.column, brick.y) >= (best[0].column, best[0].y):
            continue
        if not any(other is not brick and segment_hits_box((landing, BALL_REST_Y), goal, other, BALL_RADIUS)
                   for other in game.bricks.values()):
            best = (brick, angle)
    chosen = best or fallback
    return chosen[1] if chosen else 0.0


def segment_hits_box(a, b, brick, margin):
    """Whether the segment a-b passes through the brick's box grown by margin."""
    t0, t1 = 0.0, 1.0
    for axis, half in ((0, BRICK_HALF_W + margin), (1, BRICK_HALF_H + margin)):
        centre = (brick.x, brick.y)[axis]
        d = b[axis] - a[axis]
        low, high = centre - half - a[axis], centre + half - a[axis]
        if d == 0:
            if low > 0 or high < 0:
                return False
            continue
        ta, tb = sorted((low / d, high / d))
        t0, t1 = max(t0, ta), min(t1, tb)
        if t0 > t1:
            return False
    return True
