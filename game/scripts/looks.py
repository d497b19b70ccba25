"""The hall's looks: sparks where a brick breaks, a glowing trail behind the ball and a short
coloured flash over the screen when a life is lost or a level is clear.

The sparks and the trail are particle systems of the material "spark" (the glow texture); the
flash is a Fade effect on a channel of its own, between the hall and the text. The mapped light
and its shadows are the hall scene's own. A device that cannot draw a look leaves it out: the
engine logs why and the game plays on.
"""

import kx

FLASH_MS = 500
FLASH_LIFE_LOST = 0xA01010
FLASH_LEVEL_CLEAR = 0xF0E0A0


def looks_particles(**parameters):
    """A new particle system of sparks in the hall, or None when it cannot be made."""
    kx.SelectScene(HALL)
    try:
        return kx.CreateParticleSystem("spark", **parameters)
    except RuntimeError as error:
        log("no particles: %s" % error)
        return None


def looks_setup():
    """The ball's trail, made again at each level start (level starts delete every copy)."""
    global looks_trail
    looks_trail = looks_particles(initial_size=0.3, final_size=0.05, max_particles=40, birth_rate=60.0,
                                  generator_size=0.15, min_lifetime=450, max_lifetime=450, fading_time=450)


looks_trail = None


def looks_follow_ball(x, y):
    if looks_trail is not None:
        kx.SetObjectPos(looks_trail, (x, y, -0.3))


def looks_hide_trail():
    """While the ball waits on the palette the trail waits out of sight (it would glow where it was)."""
    if looks_trail is not None:
        kx.SelectScene(HALL)
        kx.SetObjectPos(looks_trail, (0, 0, OUT_OF_SIGHT))


def looks_brick_broken(x, y):
    """A burst of sparks: births stop after about 0.1 s, the system goes once they are out."""
    sparks = looks_particles(initial_size=0.45, final_size=0.05, max_particles=24, birth_rate=400.0,
                             birth_rate_decay=4000.0, generator_size=1.0, min_lifetime=250, max_lifetime=500,
                             fading_time=300, rotation=90.0)
    if sparks is not None:
        kx.SetObjectPos(sparks, (x, y, -0.6))
        run_later(700, "looks_delete(%r)" % sparks)


def looks_delete(name):
    kx.SelectScene(HALL)
    try:
        kx.DeleteObject(name)
    except RuntimeError:
        pass  # gone with the level's copies


def looks_flash(color):
    """A flash of color fading out over the hall, under the text; a new flash replaces the last."""
    kx.CancelCommands("flash")
    kx.CreateCommand("Animate", kx.GetFrameTime(), effect="Fade", channel=CHANNEL_FLASH, target=0,
                     duration=FLASH_MS, color=color, ctrl=(0, (0, kx.LINEAR, 0.3), (FLASH_MS, kx.LINEAR, 1.0)),
                     mark="flash")
