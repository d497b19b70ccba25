#pragma once
// Recorded groups of device states. A state set records its blocks on its first Apply (after
// creation or after DeleteAllStateBlocks) and applies a whole block with one call. Each set
// names its blocks with an enum Block in recording order, so a call reads Apply(Fade::Back3D)
// (plain numbers still work).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/DeviceReset.h"

namespace kes {

class StateSetBase {
 public:
  struct Recorded {
    uint32_t handle = 0xFFFFFFFF;  // none
    bool valid = false;
  };

  StateSetBase();
  virtual ~StateSetBase();
  StateSetBase(const StateSetBase&) = delete;
  StateSetBase& operator=(const StateSetBase&) = delete;

  // Records the set's blocks with BeginBlock / EndBlock pairs.
  virtual void Record() = 0;

  // Records the set first when it has no blocks, then applies block i. An invalid or
  // missing block applies nothing.
  void Apply(size_t i);

  // Deletes every valid block from the device and forgets them all.
  void DeleteBlocks();

  const std::vector<Recorded>& Blocks() const { return blocks_; }

 protected:
  // Appends a block and starts recording device states into it.
  void BeginBlock();
  // Ends the recording into the last block; a failure is logged as "EndStateBlock".
  void EndBlock();

 private:
  std::vector<Recorded> blocks_;
  DeviceResetHook resetHook_{[this] { DeleteBlocks(); }};  // recorded again on the next Apply
};

// Drops the blocks of every state set; each records again on its next Apply. Called before
// a device reset and at shut-down.
void DeleteAllStateBlocks();

// Magnification, minification and mip filters of a stage set to the best the device offers
// for 2D (cube = false) or cube textures, and its maximum anisotropy when that is 2 or more.
void SetBestFiltering(uint32_t stage, bool cube);

// The frame's base states: dithering, alpha-test function, stencil defaults, and the best
// filtering of stages 0, 1 and 2. One block; the frame loop applies it at the start of every
// drawn frame.
class DefaultStates : public StateSetBase {
 public:
  enum Block : int { Frame };
  void Record() override;
};

}  // namespace kes
