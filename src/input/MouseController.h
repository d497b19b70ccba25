#pragma once
// An object's position moved by the mouse inside a clamp rectangle, and named screen
// rectangles whose snippets run when the pointer enters or leaves them or a button goes down
// or up inside them. The native handlers "mousex", "mousey" and "mouselb" move every
// registered controller. Main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "anim/Controller3D.h"

namespace kes {

class Snippet;

enum MouseEventKind : int32_t { MOUSE_IN = 0, MOUSE_OUT = 1, MOUSE_DOWN = 2, MOUSE_UP = 3 };

// The last event kind reported, and the rectangle whose snippet runs (empty otherwise).
extern int32_t currentMouseEvent;
extern std::string currentMouseRect;

struct MouseRect {
  std::string name;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x0 <= x1, y0 <= y1
  std::shared_ptr<Snippet> script;
  bool inside = false;
  bool pressed = false;
};

class MouseController : public Controller3DBase {
 public:
  static constexpr ControllerTag kTag = {'u', 'o', 'm', 'a'};

  // Enters itself into the handlers under name, replacing a controller of that name.
  MouseController(std::string name, Vec3 position, float xMultiplier, float yMultiplier, float minX,
                  float maxX, float minY, float maxY);
  // Stops a rectangle dispatch that runs on it and leaves the handlers if it is still the
  // controller entered under its name.
  ~MouseController() override;
  MouseController& operator=(const MouseController&) = delete;

  void Evaluate(int32_t time, Vec3& value) override;
  bool HasQuaternion() const override { return false; }
  bool IsConstant() const override { return false; }
  // Same name, everything else zero, no rectangles; takes over the name in the handlers.
  std::unique_ptr<Controller3DBase> Clone() const override;

  const std::string& Name() const { return name_; }
  Vec3 Position() const { return {x_, y_, z_}; }
  bool ButtonDown() const { return buttonDown_; }
  const std::vector<MouseRect>& Rects() const { return rects_; }

  // Appends a copy with inside and pressed clear.
  void AddRect(const MouseRect& rect);
  // Stops a rectangle dispatch in progress and deletes every rectangle.
  void ClearRects();

  // Clamps and stores the position, then reports entering and leaving rectangles in list
  // order. False when a snippet destroyed the controller or cleared its rectangles: the
  // caller must stop at once (the controller may be gone).
  bool MoveTo(float x, float y);
  // The button went down (data non-zero) or up. False as MoveTo.
  bool ButtonTransition(int32_t data);

  float XMultiplier() const { return xMultiplier_; }
  float YMultiplier() const { return yMultiplier_; }

 private:
  // What a snippet run learns of the controller: stopped by ClearRects or the destructor,
  // destroyed by the destructor.
  struct RunGuard {
    bool stopped = false;
    bool destroyed = false;
  };

  MouseController(const MouseController& source);
  bool RunRect(size_t index);
  bool ButtonEvent(MouseEventKind kind);
  void Enter();

  std::string name_;
  float xMultiplier_, yMultiplier_;
  float x_, y_, z_;
  float minX_, maxX_, minY_, maxY_;
  std::vector<MouseRect> rects_;
  RunGuard* running_ = nullptr;
  bool buttonDown_ = false;
};

// The controllers of handler 0 ("mousex"), 1 ("mousey") or 2 ("mouselb") by name.
const std::map<std::string, MouseController*>& MouseControllers(int handler);
// Controllers whose name is name, or all of them for "*", in name order.
std::vector<MouseController*> MatchMouseControllers(const std::string& name);

}  // namespace kes
