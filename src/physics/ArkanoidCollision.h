#pragma once
// The scene's collision detector: owns the colliders of one scene by object name and moves
// every ball through each frame in sub-steps, from one earliest contact to the next, calling
// the collision function that the table names for each contact.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "physics/Collider.h"
#include "scene/Hooks.h"

namespace kes {

class Object;
class Scene;
class Snippet;

// Results of a collision function.
enum HitResult : int32_t { PASS_THRU = 0, COLLIDE = 1, PRESERVE_ENERGY = 2 };

// One contact found in a sub-step.
struct Hit {
  float t = 0;
  Vec2 contact;
  SafePtr<CircleCollider> ball;
  SafePtr<Collider> other;
  Vec2 otherVelocity;
  bool isStatic = false;
  bool suppressed = false;
};

// What a running collision function may read (the argument tuple's values).
struct HitArgument {
  std::string ballName;
  int32_t ballType = 0;
  std::string otherName;
  int32_t otherType = 0;
  double x = 0, y = 0;
  int32_t msToFrameEnd = 0;
};

// Set only while a collision function runs.
extern bool inHandler;
// The running function's result, 1 unless it sets another.
extern int32_t hitResult;
// The argument of the last function called; kept after it returns.
const HitArgument& CurrentHitArgument();

class ArkanoidCollision : public ObjectDetector, public std::enable_shared_from_this<ArkanoidCollision> {
 public:
  static constexpr double kEpsilon = 1.0 / 65536;  // 2^-16 ms
  static constexpr float kPinTime = 0.001f;
  static constexpr int32_t kMaxPins = 20;
  // Pair tests look this much beyond the step, so that a contact exactly at its end is found
  // whatever the rounding of the time of impact.
  static constexpr float kSweepReach = 1.0001f;
  // Touching balls would keep a sub-step from advancing: after kBallHitEarlyIterations
  // iterations a ball pair is passed over when it meets sooner than kBallHitLateMinimum ms,
  // after kBallHitLateIterations sooner than kBallHitLastMinimum; before that only hits within
  // kBallHitEarlyMinimum ms (a pair still in contact) are.
  static constexpr int kBallHitEarlyIterations = 4, kBallHitLateIterations = 9;
  static constexpr float kBallHitEarlyMinimum = 0.01f, kBallHitLateMinimum = 10.0f, kBallHitLastMinimum = 50.0f;

  ArkanoidCollision() = default;
  ArkanoidCollision(const ArkanoidCollision&) = delete;
  ArkanoidCollision& operator=(const ArkanoidCollision&) = delete;
  ~ArkanoidCollision() override;

  // Moves everything through elapsed ms.
  void DetectCollisions(int32_t elapsed) override;
  // Detaches the collider of name; inside a collision function the rest of the removal waits
  // for the end of the sub-step. False for an unknown name.
  bool RemoveCollider(const std::string& name);
  // Registers collider under the object's name. The detector must be held by a shared_ptr.
  bool AttachCollider(Object& object, SafePtr<Collider> collider);
  void ForgetObject(const std::string& name) override { RemoveCollider(name); }

  // Installs an n × n table (row-major) and its functions (entries may be empty).
  void SetCollisionTable(uint32_t n, std::vector<int32_t> table, std::vector<std::shared_ptr<Snippet>> functions);

  Collider* FindCollider(const std::string& name) const;
  void MakeDirty() { dirty_ = true; }
  bool Dirty() const { return dirty_; }
  uint32_t TableSize() const { return tableSize_; }
  // -1 for types outside the table.
  int32_t TableEntry(int32_t a, int32_t b) const;
  const std::vector<SafePtr<CircleCollider>>& Circles() const { return circles_; }
  const std::vector<SafePtr<Collider>>& Statics() const { return statics_; }
  const std::map<std::string, SafePtr<Collider>>& Colliders() const { return colliders_; }

  // Runs the collision function for hit; remaining = the frame's time left at the start of the
  // sub-step. Answers the function's result (1 when none runs).
  int32_t CallHitHandler(const Hit& hit, double remaining);

 private:
  bool Validate();
  // The contact of ball with other within limit, with the checks that only log.
  bool PairTest(Collider& other, CircleCollider& ball, float limit, float& time, Vec2& contact);
  void Unlink(Collider& collider);
  void Detach(Collider& collider);
  void SubStep(double& remaining, int iteration);
  void StaticHits(float& limit);
  void BallHits(float& limit, int iteration);
  // The broad phase: a uniform grid over the static colliders' boxes.
  void RebuildGrid();
  void RefreshGrid();
  // Indices of the static colliders whose boxes may overlap box, ascending.
  const std::vector<uint32_t>& StaticCandidates(const SweptBox& box);

  std::map<std::string, SafePtr<Collider>> colliders_;
  std::vector<SafePtr<CircleCollider>> circles_;
  std::vector<SafePtr<Collider>> statics_;
  std::set<Collider*> pinned_;
  std::set<Collider*> moving_;
  uint32_t tableSize_ = 0;
  std::vector<int32_t> table_;
  std::vector<std::shared_ptr<Snippet>> functions_;
  bool dirty_ = false;
  std::vector<Hit> hits_;

  struct Grid {
    float cell = 1;
    std::unordered_map<uint64_t, std::vector<uint32_t>> cells;
    std::vector<SweptBox> boxes;   // each static's box when it was entered
    std::vector<uint32_t> always;  // too large or not finite: tested against every ball
    bool valid = false;
  };
  Grid grid_;
  std::vector<uint32_t> loose_;  // statics whose boxes changed since the grid was built
  std::vector<uint32_t> candidates_;
  std::vector<uint32_t> stamps_;
  uint32_t stamp_ = 0;
};

// The scene's detector, or none.
ArkanoidCollision* SceneCollision(const Scene& scene);

// The scene's frame update after the transforms of time were updated and before lastTime
// takes time: advances the scene's detector by time − lastTime ms (nothing when no time passed).
// The same as calling DetectCollisions through the scene's ObjectDetector.
void UpdateSceneCollisions(Scene& scene, int32_t time);

}  // namespace kes
