/*
 * Sets up collisions in a few lines: World makes a collider, attaches it to a new named object and
 * sends the contacts to a handler that stores their arguments in calls. CollideAll has to come
 * before DetectCollisions, since without a table the detector's validity check fails and nothing
 * moves. Log replaces the global log sink for its lifetime, so only one should exist at a time.
 */
#pragma once
// A detector with objects of its own, collision functions from C++ lambdas, and log capture.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "physics/ArkanoidCollision.h"
#include "platform/DebugLog.h"
#include "scene/Object.h"
#include "timeline/Hooks.h"

namespace kes::testing {

class FunctionSnippet : public Snippet {
 public:
  explicit FunctionSnippet(std::function<void()> f) : f_(std::move(f)) {}
  void Run() override { f_(); }

 private:
  std::function<void()> f_;
};

inline std::shared_ptr<Snippet> Fn(std::function<void()> f) { return std::make_shared<FunctionSnippet>(std::move(f)); }

// The sink holds this object's address, so a Log must not be copied or outlive its scope.
struct Log {
  std::string text;
  Log() {
    SetLogToStderr(false);
    SetLogSink([this](std::string_view t) { text.append(t); });
  }
  ~Log() {
    SetLogSink(nullptr);
    SetLogToStderr(true);
  }
  size_t Count(const std::string& line) const {
    size_t n = 0;
    // Moving on by one character also counts matches that overlap.
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
  }
};

class World {
 public:
  World() : detector(std::make_shared<ArkanoidCollision>()) {}
  ~World() {
    // Objects first: they tell the detector to forget them.
    objects.clear();
  }

  // Each object has its own allocation, so the reference stays good when the vector grows.
  Object& AddObject(const std::string& name) {
    objects.push_back(std::make_unique<Object>());
    objects.back()->name = name;
    return *objects.back();
  }

  // The detector shares ownership, which keeps the returned reference valid after c goes away.
  // Once the collider is removed, only a caller's own SafePtr keeps it alive.
  CircleCollider& Ball(const std::string& name, CircleMotion m, int32_t type = 0, bool antiFlat = false) {
    SafePtr<CircleCollider> c(new CircleCollider(m, antiFlat));
    c->type = type;
    EXPECT_TRUE(detector->AttachCollider(AddObject(name), c));
    return *c;
  }

  PolyCollider& Poly(const std::string& name, std::vector<Vec2> points, int32_t type = 1, bool closed = true) {
    SafePtr<PolyCollider> c(new PolyCollider(std::move(points), closed));
    c->type = type;
    EXPECT_TRUE(detector->AttachCollider(AddObject(name), c));
    return *c;
  }

  // An axis-aligned box.
  PolyCollider& Box(const std::string& name, float x0, float y0, float x1, float y1, int32_t type = 1) {
    return Poly(name, {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, type);
  }

  // Every pair of types runs function 0 (which records the call and returns result).
  void CollideAll(uint32_t types, std::function<void()> f = {}) {
    // The handler captures this, so the World must stay where it is while the table is in use. The
    // hit is recorded before f runs, and f may then change hitResult.
    detector->SetCollisionTable(types, std::vector<int32_t>(size_t(types) * types, 0), {Fn([this, f] {
                                  calls.push_back(CurrentHitArgument());
                                  if (f) f();
                                })});
  }

  std::vector<std::unique_ptr<Object>> objects;
  std::shared_ptr<ArkanoidCollision> detector;
  std::vector<HitArgument> calls;
};

}  // namespace kes::testing
