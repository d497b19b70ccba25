/*
 * Moves circle colliders through a frame in sub-steps, each ending at the earliest contact found,
 * where script functions decide how the circles respond. DetectCollisions drives it: colliders
 * follow their objects, then SubStep searches static and circle contacts, advances everything,
 * runs the functions, applies the responses and carries out removals. A uniform grid over the
 * static colliders' boxes narrows the search. inHandler, hitResult, the hit argument and the
 * pending removals are shared by all detectors. Attaching a collider or setting the table marks
 * the detector dirty, and the next DetectCollisions validates it before moving anything.
 */
#include "physics/ArkanoidCollision.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/DebugLog.h"
#include "scene/Object.h"
#include "scene/Scene.h"
#include "timeline/Hooks.h"

namespace kes {

// CallHitHandler sets this around the script function. Meanwhile RemoveCollider defers its list
// changes, and AttachCollider may replace a collider of the same name.
bool inHandler = false;
// Reset to COLLIDE before each function, so a function that leaves it alone gets an ordinary
// bounce.
int32_t hitResult = COLLIDE;

namespace {

HitArgument& HitArgumentStore() {
  static HitArgument argument;
  return argument;
}

// Names whose removal was asked for inside a collision function.
std::vector<std::string>& PendingRemovals() {
  static std::vector<std::string> names;
  return names;
}

// Text beyond 127 characters is cut. A format that uses only a is fine, because printf ignores
// surplus arguments.
std::string Format(const char* format, double a, double b = 0) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, format, a, b);
  return buffer;
}

std::string Number(int64_t v) { return std::to_string(v); }

}  // namespace

const HitArgument& CurrentHitArgument() { return HitArgumentStore(); }

// Colliders may outlive the detector through other references. Clearing the name lets them be
// attached again, since AttachCollider refuses a named collider.
ArkanoidCollision::~ArkanoidCollision() {
  for (auto& [name, collider] : colliders_) {
    collider->object = nullptr;
    collider->name.clear();
  }
}

Collider* ArkanoidCollision::FindCollider(const std::string& name) const {
  auto it = colliders_.find(name);
  return it == colliders_.end() ? nullptr : it->second.get();
}

// Row-major lookup; -1 means the pair does not collide, also for types outside the table. With
// size 3, types (1, 2) read index 5.
int32_t ArkanoidCollision::TableEntry(int32_t a, int32_t b) const {
  if (a < 0 || b < 0 || uint32_t(a) >= tableSize_ || uint32_t(b) >= tableSize_) return -1;
  return table_[size_t(a) * tableSize_ + size_t(b)];
}

void ArkanoidCollision::SetCollisionTable(uint32_t n, std::vector<int32_t> table,
                                          std::vector<std::shared_ptr<Snippet>> functions) {
  // A short table is filled up with -1, so the missing pairs do not collide; a long one is cut.
  table.resize(size_t(n) * n, -1);
  tableSize_ = n;
  table_ = std::move(table);
  functions_ = std::move(functions);
  dirty_ = true;
}

// On failure dirty_ stays set, so DetectCollisions does nothing and checks again on its next call.
bool ArkanoidCollision::Validate() {
  for (const auto& c : circles_) {
    // The cast turns a negative type into a huge number, so one comparison refuses both ends.
    if (uint32_t(c->type) >= tableSize_) {
      DebugOutput("Dynamic collider validity check failed\n    on collider \"" + c->name + "\"\n");
      return false;
    }
  }
  for (const auto& c : statics_) {
    if (uint32_t(c->type) >= tableSize_) {
      DebugOutput("Static collider validity check failed\n    on collider \"" + c->name + "\"\n");
      return false;
    }
  }
  // Signed, so that without functions the maximum is -1 and only -1 entries pass.
  const int64_t maxFunction = int64_t(functions_.size()) - 1;
  for (uint32_t row = 0; row < tableSize_; ++row) {
    for (uint32_t column = 0; column < tableSize_; ++column) {
      const int32_t entry = table_[size_t(row) * tableSize_ + column];
      if (entry < -1 || entry > maxFunction) {
        DebugOutput("Type to function map table validity check failed\n    on type " + Number(row) + " vs type " +
                    Number(column) + " with fun id " + Number(entry) + " (max fun id is " + Number(maxFunction) +
                    ")\n");
        return false;
      }
      // PairTest looks up (other, ball) and CallHitHandler (ball, other), and a circle pair is
      // reported both ways round, so both orders must name the same function.
      const int32_t transposed = table_[size_t(column) * tableSize_ + row];
      if (entry != transposed) {
        DebugOutput("Type to function map table validity check failed\n    table not transposable at type " +
                    Number(row) + " vs type " + Number(column) + " (fun1=" + Number(entry) +
                    ", fun2=" + Number(transposed) + ")\n");
        return false;
      }
    }
  }
  dirty_ = false;
  return true;
}

// Takes the collider out of its list and renumbers those behind it. The caller must hold a
// reference, as the list may give up its own here.
void ArkanoidCollision::Unlink(Collider& collider) {
  auto renumber = [](auto& list, size_t from) {
    for (size_t i = from; i < list.size(); ++i) list[i]->listPosition = i;
  };
  const size_t at = collider.listPosition;
  if (collider.AsCircle()) {
    if (at < circles_.size() && circles_[at].get() == &collider) {
      circles_.erase(circles_.begin() + ptrdiff_t(at));
      renumber(circles_, at);
    }
  } else if (at < statics_.size() && statics_[at].get() == &collider) {
    // The grid stores list indices, which shift with the erase.
    grid_.valid = false;
    statics_.erase(statics_.begin() + ptrdiff_t(at));
    renumber(statics_, at);
  }
}

// Cuts the tie to the object but leaves the list slot. pinned_ and moving_ hold raw pointers, so
// the collider must leave them before it can be destroyed.
void ArkanoidCollision::Detach(Collider& collider) {
  collider.SetTwister(0, 0, 0, 0);
  collider.object = nullptr;
  collider.name.clear();
  pinned_.erase(&collider);
  moving_.erase(&collider);
}

bool ArkanoidCollision::AttachCollider(Object& object, SafePtr<Collider> collider) {
  if (object.detector || !collider || !collider->name.empty()) return false;
  const bool isCircle = collider->AsCircle() != nullptr;
  auto it = colliders_.find(object.name);
  // A taken name can be replaced only from inside a collision function, and only by a collider of
  // the same kind, because the new one inherits the old one's list slot.
  if (it != colliders_.end() && (!inHandler || (it->second->AsCircle() != nullptr) != isCircle)) return false;
  // A refused replacement leaves a pending removal of the name in place.
  if (inHandler) std::erase(PendingRemovals(), object.name);
  if (it == colliders_.end()) {
    if (isCircle) {
      collider->listPosition = circles_.size();
      circles_.emplace_back(collider->AsCircle());
    } else {
      collider->listPosition = statics_.size();
      statics_.push_back(collider);
    }
  } else {
    const SafePtr<Collider> old = it->second;
    Detach(*old);
    // Reusing the slot keeps every other listPosition right while SubStep is still working through
    // its groups.
    collider->listPosition = old->listPosition;
    if (isCircle) {
      circles_[old->listPosition] = collider->AsCircle();
    } else {
      statics_[old->listPosition] = collider;
    }
  }
  if (!isCircle) grid_.valid = false;
  collider->name = object.name;
  collider->object = &object;
  collider->CaptureObject();
  colliders_[object.name] = collider;
  dirty_ = true;
  // The detector must be owned by a shared_ptr, otherwise shared_from_this throws.
  object.detector = shared_from_this();
  return true;
}

bool ArkanoidCollision::RemoveCollider(const std::string& name) {
  auto it = colliders_.find(name);
  if (it == colliders_.end()) return false;
  // Keeps the collider alive while Unlink and the map erase drop the detector's own references.
  const SafePtr<Collider> collider = it->second;
  collider->SetTwister(0, 0, 0, 0);
  collider->object = nullptr;
  // SubStep is in the middle of its hits, so only the object is cut off now. SubStep calls again
  // with the name once its functions have run, and that call does the unlinking.
  if (inHandler) {
    PendingRemovals().push_back(name);
    return true;
  }
  Detach(*collider);
  Unlink(*collider);
  colliders_.erase(it);
  return true;
}

// Cheap tests come first: boxes and table, then the exact time of impact. Implausible results are
// logged but still count as hits.
bool ArkanoidCollision::PairTest(Collider& other, CircleCollider& ball, float limit, float& time, Vec2& contact) {
  if (!other.box.Overlaps(ball.box) || TableEntry(other.type, ball.type) < 0) return false;
  if (!other.TimeOfImpact(ball.motion, limit, time, contact)) return false;
  if (time > limit)
    DebugOutput(Format("Weird collision detected: t=%f is greater than max_t=%f\n", time, limit));
  // At impact the contact should lie on the circle. A ball at (0, 0) with radius 5 and velocity
  // (1, 0) that hits (15, 0) at t = 10 has its centre at (10, 0): distance 5, delta 0.
  const double cx = ball.motion.x + double(ball.motion.vx) * time - contact.x;
  const double cy = ball.motion.y + double(ball.motion.vy) * time - contact.y;
  const double delta = std::hypot(cx, cy) - ball.motion.radius;
  if (std::fabs(delta) > 0.5) DebugOutput(Format("Weird collision detected: delta r is %f\n", delta));
  return true;
}

int32_t ArkanoidCollision::CallHitHandler(const Hit& hit, double remaining) {
  CircleCollider& ball = *hit.ball;
  Collider& other = *hit.other;
  HitArgument& argument = HitArgumentStore();
  // The last value is the time left after the hit, without its fraction: 16 remaining and a hit at
  // 3.25 give 12.
  argument = {ball.name, ball.type, other.name, other.type, hit.contact.x, hit.contact.y,
              static_cast<int32_t>(std::trunc(remaining - hit.t))};
  // A type changed by an earlier function may leave the pair outside the table.
  const int32_t entry = TableEntry(ball.type, other.type);
  if (entry < 0) return PASS_THRU;
  // The copy keeps the function alive even if it replaces the table while it runs.
  const std::shared_ptr<Snippet> function =
      size_t(entry) < functions_.size() ? functions_[size_t(entry)] : std::shared_ptr<Snippet>();
  inHandler = true;
  hitResult = COLLIDE;
  if (function) function->Run();
  inHandler = false;
  return hitResult;
}

// Collects the earliest contacts and lowers limit to their time. From limit 16, a hit at 10 sets
// limit to 10, another at 10 joins it, and one at 4 discards both.
void ArkanoidCollision::StaticHits(float& limit) {
  for (size_t i = 0; i < circles_.size(); ++i) {
    CircleCollider& ball = *circles_[i];
    ball.ComputeSweptBox(limit * kSweepReach);
    // The list is a shared buffer that the next StaticCandidates call refills, so nothing in this
    // loop may call it again.
    for (uint32_t index : StaticCandidates(ball.box)) {
      const SafePtr<Collider>& other = statics_[index];
      float t;
      Vec2 contact;
      if (!PairTest(*other, ball, limit * kSweepReach, t, contact)) continue;
      // Very early contacts are postponed to kPinTime and counted per collider. Once the count
      // exceeds kMaxPins, such contacts with that collider are ignored; a later contact at
      // kPinTime or after resets the count.
      if (t < kPinTime) {
        if (other->pinCount > kMaxPins) {
          DebugOutput("Depinnifying\n");
          continue;
        }
        pinned_.insert(other.get());
        ++other->pinCount;
        const float qx = ball.motion.x + ball.motion.vx * kPinTime, qy = ball.motion.y + ball.motion.vy * kPinTime;
        // A negative dot product means the contact lies behind the moving centre. With the centre
        // at (10, 0), velocity (1, 0) and contact (7, 0) it is -3, so the hit is skipped.
        if ((contact.x - qx) * ball.motion.vx + (contact.y - qy) * ball.motion.vy < 0) {
          DebugOutput(Format("Skipping collision in the past with t=%.4f\n", t));
          continue;
        }
        t = kPinTime;
      } else if (other->pinCount >= 1) {
        pinned_.erase(other.get());
        other->pinCount = 0;
      }
      Hit hit{t, contact, circles_[i], other, other->Velocity(), true, false};
      if (std::fabs(double(t) - limit) < kEpsilon) {
        hits_.push_back(std::move(hit));
      } else if (t > limit) {
        DebugOutput("Fucked up case!\n");
      } else {
        limit = t;
        // The shorter box lets PairTest reject the remaining candidates that lie beyond the new
        // limit.
        ball.ComputeSweptBox(t);
        hits_.clear();
        hits_.push_back(std::move(hit));
      }
    }
  }
}

// Tests each pair once and records two hits, so each circle gets its own function call and
// response. An earlier contact also discards the static hits; a tie joins them.
void ArkanoidCollision::BallHits(float& limit, int iteration) {
  const float minimum = iteration <= kBallHitEarlyIterations ? kBallHitEarlyMinimum
                        : iteration <= kBallHitLateIterations ? kBallHitLateMinimum
                                                              : kBallHitLastMinimum;
  // Early iterations also ignore a contact exactly at the minimum; later ones accept it.
  const bool inclusive = iteration > kBallHitEarlyIterations;
  for (size_t i = 0; i < circles_.size(); ++i) {
    for (size_t j = i + 1; j < circles_.size(); ++j) {
      CircleCollider& a = *circles_[i];
      CircleCollider& b = *circles_[j];
      float t;
      Vec2 contact;
      if (!PairTest(b, a, limit * kSweepReach, t, contact)) continue;
      if (inclusive ? t < minimum : t <= minimum) continue;
      if (std::fabs(double(t) - limit) >= kEpsilon) {
        if (t > limit) continue;
        limit = t;
        hits_.clear();
      }
      hits_.push_back({t, contact, circles_[i], circles_[j], b.Velocity(), false, false});
      hits_.push_back({t, contact, circles_[j], circles_[i], a.Velocity(), false, false});
    }
  }
}

void ArkanoidCollision::SubStep(double& remaining, int iteration) {
  float limit = static_cast<float>(remaining);
  hits_.clear();
  StaticHits(limit);
  // Circles handled before the last static hit still have boxes for a longer time, so all are
  // brought to the final limit before the pair tests.
  if (!hits_.empty())
    for (const auto& c : circles_) c->ComputeSweptBox(limit);
  BallHits(limit, iteration);

  // Groups by ball, in list order; hits keep the order in which they were found.
  std::vector<Hit> hits = std::move(hits_);
  hits_.clear();
  std::stable_sort(hits.begin(), hits.end(),
                   [](const Hit& a, const Hit& b) { return a.ball->listPosition < b.ball->listPosition; });
  // Hits of balls A, A, B give [0, 2) and [2, 3).
  std::vector<std::pair<size_t, size_t>> groups;  // [first, end)
  for (size_t i = 0; i < hits.size();) {
    size_t end = i + 1;
    while (end < hits.size() && hits[end].ball == hits[i].ball) ++end;
    groups.emplace_back(i, end);
    i = end;
  }
  for (auto [first, end] : groups) {
    // When a moving static collider touches the ball, its hits with other circles no longer shape
    // the response, though their functions still run.
    bool movingStatic = false;
    for (size_t i = first; i < end; ++i)
      if (hits[i].isStatic && (hits[i].otherVelocity.x != 0 || hits[i].otherVelocity.y != 0)) movingStatic = true;
    if (movingStatic)
      for (size_t i = first; i < end; ++i)
        if (!hits[i].isStatic) hits[i].suppressed = true;
  }

  // Everything moves to the moment of contact first, so the functions and Respond see the
  // positions at impact.
  for (const auto& c : circles_) c->Advance(limit);
  for (Collider* c : moving_) c->Advance(limit);

  PendingRemovals().reserve(PendingRemovals().size() + 2 * groups.size());
  for (auto [first, end] : groups) {
    CircleCollider& ball = *hits[first].ball;
    int counted = 0;
    Vec2 point, contact, others;
    float deflection = 0;
    bool allStatic = true, preserve = false;
    for (size_t i = first; i < end; ++i) {
      const Hit& hit = hits[i];
      const int32_t result = CallHitHandler(hit, remaining);
      if (result == PASS_THRU || hit.suppressed) continue;
      ++counted;
      point = hit.contact;
      contact = contact + hit.contact;
      others = others + hit.otherVelocity;
      deflection += hit.other->DeflectionAngle(hit.contact);
      if (!hit.isStatic) allStatic = false;
      if (result == PRESERVE_ENERGY) preserve = true;
    }
    // Every hit was passed through or suppressed, so the ball keeps its course.
    if (counted == 0) continue;
    if (counted > 1) {
      // The mean of several contacts falls inside the circle and is pushed out to the rim. For a
      // ball at (0, 0) with radius 5, contacts (5, 0) and (0, 5) average (2.5, 2.5) and give about
      // (3.54, 3.54). Opposite contacts average to the centre, which gives no direction, so the
      // mean itself is used.
      const double mx = double(contact.x) / counted - ball.motion.x, my = double(contact.y) / counted - ball.motion.y;
      const double d = std::hypot(mx, my);
      point = d > 0 ? Vec2{static_cast<float>(ball.motion.x + ball.motion.radius * mx / d),
                           static_cast<float>(ball.motion.y + ball.motion.radius * my / d)}
                    : Vec2{static_cast<float>(contact.x / counted), static_cast<float>(contact.y / counted)};
    }
    // others and deflection are sums over the counted hits, not means; one PRESERVE_ENERGY result
    // is enough to set preserve.
    ball.Respond(point, others, allStatic, deflection, preserve);
  }

  std::vector<std::string> pending = std::move(PendingRemovals());
  PendingRemovals().clear();
  // inHandler is false again, so these calls unlink for real. A name queued twice just fails the
  // second time.
  for (const std::string& name : pending) RemoveCollider(name);
  if (limit > 0) remaining -= limit;
}

void ArkanoidCollision::DetectCollisions(int32_t elapsed) {
  if (dirty_ && !Validate()) return;
  // A collision function may drop the last outside reference to the detector; this one keeps it
  // alive to the end of the frame.
  const std::shared_ptr<ArkanoidCollision> keep = weak_from_this().lock();
  pinned_.clear();
  moving_.clear();
  const float frame = static_cast<float>(elapsed);
  for (const auto& c : circles_) c->FollowObject(frame);
  for (const auto& c : statics_)
    if (c->FollowObject(frame)) moving_.insert(c.get());
  // Must come after FollowObject, so that the grid is compared with this frame's boxes.
  RefreshGrid();
  double remaining = elapsed;
  int iteration = 0;
  while (remaining > kEpsilon) SubStep(remaining, ++iteration);
  // Pin counts do not carry over into the next frame.
  for (Collider* c : pinned_) c->pinCount = 0;
  pinned_.clear();
  moving_.clear();
}

namespace {

constexpr int64_t kMaxCellsPerCollider = 1024;
constexpr size_t kMaxLoose = 64;

// Going through uint32_t keeps a negative y from spreading its sign into the x half: (1, -1)
// becomes 0x00000001FFFFFFFF.
uint64_t CellKey(int64_t x, int64_t y) { return (uint64_t(uint32_t(int32_t(x))) << 32) | uint32_t(int32_t(y)); }

// The cell range of box, or false when it is not finite or too large.
bool CellRange(const SweptBox& box, float cell, int64_t& x0, int64_t& y0, int64_t& x1, int64_t& y1, int64_t limit) {
  // Rounding down keeps negative cells apart from cell 0: with cell 10, the span -5 to 25 covers
  // cells -1 to 2.
  const double bounds[4] = {std::floor(box.minX / cell), std::floor(box.minY / cell), std::floor(box.maxX / cell),
                            std::floor(box.maxY / cell)};
  // The bound keeps indices within int32_t for CellKey, and the cell count below from overflowing
  // int64_t.
  for (double b : bounds)
    if (!std::isfinite(b) || std::fabs(b) > 1e9) return false;
  x0 = int64_t(bounds[0]), y0 = int64_t(bounds[1]), x1 = int64_t(bounds[2]), y1 = int64_t(bounds[3]);
  return x1 >= x0 && y1 >= y0 && (x1 - x0 + 1) * (y1 - y0 + 1) <= limit;
}

bool SameBox(const SweptBox& a, const SweptBox& b) {
  return a.minX == b.minX && a.minY == b.minY && a.maxX == b.maxX && a.maxY == b.maxY;
}

}  // namespace

void ArkanoidCollision::RebuildGrid() {
  grid_.cells.clear();
  grid_.always.clear();
  grid_.boxes.clear();
  loose_.clear();
  // Cells about the size of a typical static collider.
  double extent = 0;
  size_t counted = 0;
  for (const auto& c : statics_) {
    const double e = std::max(c->box.maxX - c->box.minX, c->box.maxY - c->box.minY);
    if (std::isfinite(e) && e >= 0) extent += e, ++counted;
  }
  // The mean of each box's longer side: 20 × 10 and 40 × 8 give 30. Without any usable size the
  // cell is 1.
  grid_.cell = counted > 0 && extent > 0 ? static_cast<float>(extent / counted) : 1.0f;
  for (uint32_t i = 0; i < statics_.size(); ++i) {
    const SweptBox& box = statics_[i]->box;
    grid_.boxes.push_back(box);
    int64_t x0, y0, x1, y1;
    if (!CellRange(box, grid_.cell, x0, y0, x1, y1, kMaxCellsPerCollider)) {
      grid_.always.push_back(i);
      continue;
    }
    for (int64_t x = x0; x <= x1; ++x)
      for (int64_t y = y0; y <= y1; ++y) grid_.cells[CellKey(x, y)].push_back(i);
  }
  grid_.valid = true;
}

// Statics whose box changed since the rebuild go to loose_, which every query adds. Their old
// cells still list them, which costs only a needless test. Past kMaxLoose a rebuild takes over.
void ArkanoidCollision::RefreshGrid() {
  if (!grid_.valid) return RebuildGrid();
  loose_.clear();
  for (uint32_t i = 0; i < statics_.size(); ++i)
    if (!SameBox(statics_[i]->box, grid_.boxes[i])) loose_.push_back(i);
  if (loose_.size() > kMaxLoose) RebuildGrid();
}

const std::vector<uint32_t>& ArkanoidCollision::StaticCandidates(const SweptBox& box) {
  // A function may have removed or replaced a static since the last sub-step.
  if (!grid_.valid) RebuildGrid();
  candidates_.clear();
  int64_t x0, y0, x1, y1;
  const int64_t cellLimit = int64_t(grid_.cells.size());
  if (!CellRange(box, grid_.cell, x0, y0, x1, y1, cellLimit)) {
    // A box over more cells than there are: every collider, in list order.
    for (uint32_t i = 0; i < statics_.size(); ++i) candidates_.push_back(i);
    return candidates_;
  }
  if (stamps_.size() != statics_.size()) stamps_.assign(statics_.size(), 0), stamp_ = 0;
  // Stamps mark what this query has already added without clearing them each time. When the
  // counter wraps to 0 they are cleared, or old marks could match again.
  if (++stamp_ == 0) std::fill(stamps_.begin(), stamps_.end(), 0), stamp_ = 1;
  auto add = [&](uint32_t i) {
    if (stamps_[i] != stamp_) stamps_[i] = stamp_, candidates_.push_back(i);
  };
  for (int64_t x = x0; x <= x1; ++x)
    for (int64_t y = y0; y <= y1; ++y) {
      auto it = grid_.cells.find(CellKey(x, y));
      if (it != grid_.cells.end())
        for (uint32_t i : it->second) add(i);
    }
  for (uint32_t i : grid_.always) add(i);
  for (uint32_t i : loose_) add(i);
  // List order makes the order of hits independent of the grid's layout.
  std::sort(candidates_.begin(), candidates_.end());
  return candidates_;
}

// Null when the scene has no detector or one of another type.
ArkanoidCollision* SceneCollision(const Scene& scene) {
  return dynamic_cast<ArkanoidCollision*>(scene.collisionDetector.get());
}

void UpdateSceneCollisions(Scene& scene, int32_t time) {
  const std::shared_ptr<ObjectDetector> keep = scene.collisionDetector;
  if (!keep) return;
  // Subtracting in 64 bits avoids signed overflow. A negative result still lets the colliders
  // follow their objects, but no sub-step runs.
  const int32_t elapsed = static_cast<int32_t>(int64_t(time) - scene.lastTime);
  if (elapsed != 0) keep->DetectCollisions(elapsed);
}

}  // namespace kes
