// The particle simulation: births from the emitter or the generator disc, forces, ageing and
// death, and the camera-facing quads of the live particles.
#include <algorithm>
#include <cmath>

#include "scene/Object.h"

namespace kes {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kQuarterPi = 0.78539819f;
// Degrees per second times ms to radians.
constexpr float kSpinPerMs = 0.000017453294f;
// A point force never acts from closer than this (its origin on a particle would give an
// infinite pull).
constexpr float kMinForceDistanceSq = 1e-4f;

// v rotated about axis (any length) by angle, as a direction.
Vec3 RotateAbout(Vec3 v, Vec3 axis, float angle) {
  if (LengthSq(axis) == 0) return v;
  return TransformNormal(v, RotationAxis(axis, angle));
}

}  // namespace

void Particles::InitiateDeath() {
  dying = true;
  params.birth_rate = 0;
}

std::string Particles::DeleteStatement() const {
  // The name as a Python string literal, so that no name can become code.
  std::string quoted;
  for (char c : name) {
    if (c == '\\' || c == '\'') quoted += '\\';
    if (c == '\n' || c == '\r') {
      quoted += c == '\n' ? "\\n" : "\\r";
      continue;
    }
    quoted += c;
  }
  return "kx.DeleteObject( '" + quoted + "' )";
}

bool Particles::Step(MotherOfAll& random) {
  if (!stepPending) return false;
  stepPending = false;

  Vec3 pull;
  for (const Force* f : directionalForces) pull += f->vector;

  int32_t dt = currentTime - previousTime;
  if (dt < 0) {
    // The scene looped. Without a loop length, or after a jump back of more than one loop,
    // the step is skipped: time running backwards would rejuvenate the particles.
    if (loopLength > 0) dt = dt + loopLength - dt / loopLength;
    if (dt < 0) dt = 0;
  }
  if (dt == 0) return false;
  const float s = static_cast<float>(dt) * 0.001f;

  const bool randomInfluence = std::fabs(params.min_f_influence - params.max_f_influence) > 0.001f;
  const bool brownian = std::fabs(params.brown) > 0.001f;

  const size_t poolSize = static_cast<size_t>(std::max(params.max_particles, 0));
  if (pool.size() != poolSize) {
    pool.assign(poolSize, Particle{});
    liveCount = 0;
  }

  const float spin = static_cast<float>(dt) * params.rotation * kSpinPerMs;
  for (Particle& p : pool) {
    if (p.life <= 0) continue;
    if (dt < p.life) {
      p.life -= dt;
      p.position += p.velocity * s;
      Vec3 force = pull;
      for (const Force* f : pointForces) {
        const float d2 = std::max(LengthSq(p.position - f->origin), kMinForceDistanceSq);
        force += f->vector * (1.0f / d2);
      }
      float influence = params.min_f_influence;
      if (randomInfluence) influence += (params.max_f_influence - params.min_f_influence) * random.NextFloat();
      force = force * influence;
      if (brownian) {
        force.x += (2 * random.NextFloat() - 1) * params.brown;
        force.y += (2 * random.NextFloat() - 1) * params.brown;
        force.z += (2 * random.NextFloat() - 1) * params.brown;
      }
      p.velocity += force * s;
      p.angle += spin;
    } else {
      p.life = 0;
      --liveCount;
    }
  }

  if (params.lifetime != 0 || dying) {
    params.lifetime -= dt;
    if (params.lifetime < 1) {
      params.lifetime = 0;
      dying = true;
    }
  }
  bool deleteNow = false;
  if (params.lifetime == 0 && dying && liveCount < 1 && !deleteRequested) {
    // Asked once: a system loaded with its scene cannot be deleted and would fail every step.
    deleteRequested = deleteNow = true;
  }

  if (liveCount < params.max_particles && !dying) {
    birthAccumulator += dt;
    const float e = static_cast<float>(birthAccumulator) * params.birth_rate * 0.001f;
    if (e > 0) {
      const int64_t n = static_cast<int64_t>(std::floor(e * 0.5f + e * random.NextFloat()));
      const int64_t cap = static_cast<int64_t>(
          (static_cast<double>(params.min_lifetime) + params.max_lifetime) * params.birth_rate * 0.0005);
      int64_t k = std::min({cap, static_cast<int64_t>(pool.size()) - liveCount, n});
      if (k >= 1) {
        birthAccumulator = 0;
        // Only a Force aims the emission; any other linked object emits like none.
        Vec3 v;
        if (emitter && emitter->Kind() == ObjectKind::Force) v = static_cast<const Force*>(emitter)->vector;
        const Vec3 h = std::fabs(v.y) < 0.1f && std::fabs(v.z) < 0.1f ? v + Vec3{0, 1, 0} : v + Vec3{1, 0, 0};
        const Vec3 axis0 = Normalize(Cross(h, v));
        const Vec3 origin = WorldPosition();
        for (Particle& p : pool) {
          if (k <= 0) break;
          if (p.life >= 1) continue;
          p.position = origin;
          if (params.generator_size > 0) {
            const float r = random.NextFloat() * params.generator_size;
            const float a = random.NextFloat() * kTwoPi;
            p.position.x += r * std::cos(a);
            p.position.y += r * std::sin(a);
          }
          const Vec3 axis = RotateAbout(axis0, Normalize(v), random.NextFloat() * kTwoPi);
          const Vec3 out = RotateAbout(v, axis, random.NextFloat() * kQuarterPi);
          p.position += out;
          p.velocity = out * s;
          p.angle = 0;
          int32_t life = params.min_lifetime;
          if (params.max_lifetime > params.min_lifetime) {
            const uint64_t range = static_cast<uint64_t>(static_cast<int64_t>(params.max_lifetime) - params.min_lifetime + 1);
            life = static_cast<int32_t>(params.min_lifetime + static_cast<int64_t>(random.NextRandom() % range));
          }
          // A life under 1 ms would leave a counted particle in a free slot for good.
          p.life = p.initialLife = std::max(life, 1);
          ++liveCount;
          --k;
        }
      }
    }
  }

  params.birth_rate -= static_cast<float>(dt) * params.birth_rate_decay * 0.001f;
  if (params.birth_rate < 0) params.birth_rate = 0;
  return deleteNow;
}

void Particles::BuildQuads(Vec3 right, Vec3 down, Vec3 back, std::vector<Quad>& quads) const {
  quads.clear();
  const Vec3 base[4] = {-right - down, right - down, -right + down, right + down};
  for (const Particle& p : pool) {
    if (p.life == 0) continue;
    Quad q;
    q.t = 1.0f - static_cast<float>(p.life) / static_cast<float>(p.initialLife);
    const float size = (params.initial_size + (params.final_size - params.initial_size) * q.t) * 1.4142135f;
    Mat4 turn;
    if (p.angle != 0) turn = RotationAxis(back, p.angle);
    for (int i = 0; i < 4; ++i) {
      const Vec3 offset = p.angle != 0 ? TransformNormal(base[i], turn) : base[i];
      q.corners[i] = p.position + offset * size;
    }
    q.alpha = p.life > params.fading_time ? 255 : static_cast<uint8_t>(p.life * 255 / params.fading_time);
    q.position = p.position;
    quads.push_back(q);
  }
}

}  // namespace kes
