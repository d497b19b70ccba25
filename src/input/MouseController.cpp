/*
 * Moves the registered controllers with the mouse and runs the snippets of rectangles that the
 * pointer crosses or clicks. Three maps by name, one per native handler, hold pointers they don't
 * own: constructors enter a controller and its destructor takes it out. An event goes from
 * MouseHandler through ForEachController to MoveTo or ButtonTransition, and on to RunRect. As a
 * snippet may clear the rectangles or destroy the controller, a false result passes up through
 * these callers, which then leave the controller alone.
 */
#include "input/MouseController.h"

#include <array>

#include "input/InputEvent.h"
#include "timeline/Hooks.h"

namespace kes {

int32_t currentMouseEvent = 0;
std::string currentMouseRect;

namespace {

using ControllerMap = std::map<std::string, MouseController*>;

// Built on first use, so a controller constructed during static initialisation already finds the
// maps.
std::array<ControllerMap, 3>& Maps() {
  static std::array<ControllerMap, 3> maps;
  return maps;
}

// Runs the step for each controller of map N in name order until one reports a stop. The
// next controller is looked up by name after each step, as a snippet may change the map.
template <int N, class Step>
void ForEachController(Step step) {
  const ControllerMap& map = Maps()[N];
  auto it = map.begin();
  while (it != map.end()) {
    // A copy, because the step may erase the map node that holds the key.
    const std::string name = it->first;
    if (!step(*it->second)) return;
    it = map.upper_bound(name);
  }
}

template <int N>
class MouseHandler : public InputEvent {
 public:
  void OnEvent() override {
    const int32_t data = inputData;
    ForEachController<N>([data](MouseController& c) {
      const Vec3 p = c.Position();
      // The data is a relative movement: 5 with multiplier 0.5 takes x from 10 to 12.5, before
      // MoveTo clamps it.
      if constexpr (N == 0) return c.MoveTo(static_cast<float>(data) * c.XMultiplier() + p.x, p.y);
      if constexpr (N == 1) return c.MoveTo(p.x, static_cast<float>(data) * c.YMultiplier() + p.y);
      if constexpr (N == 2) return c.ButtonTransition(data);
    });
  }
};

RegisterInputEvent<MouseHandler<0>> registerMouseX("mousex");
RegisterInputEvent<MouseHandler<1>> registerMouseY("mousey");
RegisterInputEvent<MouseHandler<2>> registerMouseButton("mouselb");

}  // namespace

const std::map<std::string, MouseController*>& MouseControllers(int handler) { return Maps()[handler]; }

std::vector<MouseController*> MatchMouseControllers(const std::string& name) {
  std::vector<MouseController*> found;
  // Enter and the destructor treat the three maps alike, so the first one stands for all.
  const ControllerMap& map = Maps()[0];
  if (name == "*") {
    for (const auto& [n, c] : map) found.push_back(c);
  } else if (auto it = map.find(name); it != map.end()) {
    found.push_back(it->second);
  }
  return found;
}

MouseController::MouseController(std::string name, Vec3 position, float xMultiplier, float yMultiplier,
                                 float minX, float maxX, float minY, float maxY)
    : Controller3DBase(kTag),
      name_(std::move(name)),
      xMultiplier_(xMultiplier),
      yMultiplier_(yMultiplier),
      x_(position.x),
      y_(position.y),
      z_(position.z),
      minX_(minX),
      maxX_(maxX),
      minY_(minY),
      maxY_(maxY) {
  Enter();
}

// The source stays alive but loses its map entries to the copy. With zero multipliers and limits,
// mouse movement keeps the copy at the origin.
MouseController::MouseController(const MouseController& source)
    : Controller3DBase(source),
      name_(source.name_),
      xMultiplier_(0),
      yMultiplier_(0),
      x_(0),
      y_(0),
      z_(0),
      minX_(0),
      maxX_(0),
      minY_(0),
      maxY_(0) {
  Enter();
}

MouseController::~MouseController() {
  // The guard lives on the stack of RunRect, which can still read it once this object is gone.
  if (running_) running_->stopped = running_->destroyed = true;
  for (ControllerMap& map : Maps()) {
    auto it = map.find(name_);
    // A later controller may have taken the name, and its entry must stay.
    if (it != map.end() && it->second == this) map.erase(it);
  }
}

void MouseController::Enter() {
  for (ControllerMap& map : Maps()) map[name_] = this;
}

void MouseController::Evaluate(int32_t, Vec3& value) { value = {x_, y_, z_}; }

std::unique_ptr<Controller3DBase> MouseController::Clone() const {
  return std::unique_ptr<Controller3DBase>(new MouseController(*this));
}

void MouseController::AddRect(const MouseRect& rect) {
  MouseRect copy = rect;
  copy.inside = false;
  copy.pressed = false;
  rects_.push_back(std::move(copy));
}

void MouseController::ClearRects() {
  if (running_) running_->stopped = true;
  rects_.clear();
}

// Runs the snippet of rectangle index under the running guard. The controller pointer is
// dropped after the run whenever the controller still exists, also after a stop, so it never
// outlives the guard; the rectangle's name is cleared either way.
bool MouseController::RunRect(size_t index) {
  RunGuard guard;
  running_ = &guard;
  // Held while it runs: the snippet may delete the rectangle.
  const std::shared_ptr<Snippet> script = rects_[index].script;
  if (script) script->Run();
  currentMouseRect.clear();
  if (!guard.destroyed) running_ = nullptr;
  return !guard.stopped;
}

bool MouseController::MoveTo(float x, float y) {
  if (x < minX_) x = minX_;
  if (x > maxX_) x = maxX_;
  if (y < minY_) y = minY_;
  if (y > maxY_) y = maxY_;
  x_ = x;
  y_ = y;
  for (size_t i = 0; i < rects_.size(); ++i) {
    MouseRect& r = rects_[i];
    // Edges count as inside, so rectangles that share an edge can both hold the pointer.
    const bool inside = r.x0 <= x && x <= r.x1 && r.y0 <= y && y <= r.y1;
    if (inside == r.inside) continue;
    // Dragging out of a pressed rectangle and back in with the button held reports MOUSE_DOWN,
    // MOUSE_OUT, MOUSE_DOWN.
    currentMouseEvent = inside ? (r.pressed ? MOUSE_DOWN : MOUSE_IN) : MOUSE_OUT;
    // Stored before the run, as the snippet may change rects_ and leave r dangling.
    r.inside = inside;
    currentMouseRect = r.name;
    if (!RunRect(i)) return false;
  }
  return true;
}

bool MouseController::ButtonEvent(MouseEventKind kind) {
  currentMouseEvent = kind;
  for (size_t i = 0; i < rects_.size(); ++i) {
    MouseRect& r = rects_[i];
    // A release is reported only where the press was also seen and the pointer still is; press
    // inside, drag out and release reports nothing.
    if (!r.inside || (kind == MOUSE_UP && !r.pressed)) continue;
    currentMouseRect = r.name;
    if (kind == MOUSE_DOWN) r.pressed = true;
    if (!RunRect(i)) return false;
  }
  currentMouseRect.clear();
  return true;
}

bool MouseController::ButtonTransition(int32_t data) {
  if (!buttonDown_ && data != 0) {
    buttonDown_ = true;
    return ButtonEvent(MOUSE_DOWN);
  }
  if (buttonDown_ && data == 0) {
    buttonDown_ = false;
    if (!ButtonEvent(MOUSE_UP)) return false;
    // Cleared after ButtonEvent, which needs the flags to pick the receivers. This also resets
    // rectangles the pointer left before the release.
    for (MouseRect& r : rects_) r.pressed = false;
  }
  return true;
}

}  // namespace kes
