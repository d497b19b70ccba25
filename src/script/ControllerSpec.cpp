/*
 * Turns a script's description of a scalar controller, a Python sequence whose first item is the
 * kind, into a controller object. ReadControllerSpec checks the kind and the item count, then
 * converts the items through small helpers that throw Error with a message for the item at fault.
 * Keyframed, decay and random controllers are built directly; palette kinds go through a shared
 * pair of hooks, which must be installed before such a specification can succeed. Python errors
 * met on the way are cleared before Error is thrown, so the caller raises just one exception.
 */
#include "script/ControllerSpec.h"

#include <cmath>
#include <limits>
#include <vector>

#include "platform/Error.h"
#include "script/PyConvert.h"

namespace kes {
namespace {

using py::Number;
using py::Int32;
using py::Ref;

// Being a function-local static, the hooks exist as soon as anyone asks, whatever the order of
// static initialisation. Until they are set, both functions are empty.
PaletteControllerHooks& PaletteHooks() {
  static PaletteControllerHooks hooks;
  return hooks;
}

[[noreturn]] void Fail(const char* message) { throw Error(message); }

// Cuts the fraction off towards zero (12.9 gives 12, -12.9 gives -12) and clamps first, because
// converting an out-of-range double to an integer is undefined: 3e9 gives 2147483647. NaN passes
// neither comparison, so it is handled on its own and gives 0.
int32_t WholeMs(double v) {
  if (std::isnan(v)) return 0;
  if (v <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (v >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

// An object can pass PySequence_Check and still fail to give a length. That comes back as -1 with
// the Python error cleared, and the callers' lower bounds then reject it.
Py_ssize_t Size(PyObject* sequence) {
  const Py_ssize_t n = PySequence_Size(sequence);
  if (n < 0) PyErr_Clear();
  return n;
}

// The numbers from item first on, each failing with its own message.
std::vector<float> Numbers(PyObject* spec, Py_ssize_t first, std::span<const char* const> messages) {
  // The number of messages decides how many items are read: with first 2 and four messages, items
  // 2 to 5 are converted and item 2 + i fails with messages[i]. The caller checks the item count
  // beforehand.
  std::vector<float> values;
  for (size_t i = 0; i < messages.size(); ++i) {
    Ref item(PySequence_GetItem(spec, first + static_cast<Py_ssize_t>(i)));
    double v;
    if (!Number(item.get(), v)) {
      PyErr_Clear();
      Fail(messages[i]);
    }
    values.push_back(static_cast<float>(v));
  }
  return values;
}

// Item 0 is the kind, so keys start at 1. The caller has made sure that count is at least 2, hence
// there is at least one key.
std::unique_ptr<Controller1DBase> ReadKeyframed(PyObject* spec, Py_ssize_t count) {
  std::vector<TimedKey1D> keys;
  for (Py_ssize_t i = 1; i < count; ++i) {
    Ref key(PySequence_GetItem(spec, i));
    if (!key.get() || !PySequence_Check(key.get())) {
      PyErr_Clear();
      Fail("Key specification must be a sequence");
    }
    const Py_ssize_t n = Size(key.get());
    // A key is time, type and value, optionally followed by value1 and value2. The lower bound
    // also catches a length of -1.
    if (n < 3 || n > 5) Fail("Incorrect size of the key specification sequence");
    Ref time(PySequence_GetItem(key.get(), 0));
    Ref type(PySequence_GetItem(key.get(), 1));
    TimedKey1D k;
    int32_t interpolation;
    if (!Int32(time.get(), k.time) || !Int32(type.get(), interpolation)) {
      PyErr_Clear();
      Fail("Bad key specification");
    }
    // An unknown type is not an error but becomes HERMITE. The test is done on the full integer
    // before narrowing; otherwise 256 would wrap to 0 and pass as BEZIER.
    k.key.type = interpolation >= BEZIER && interpolation <= HERMITE ? static_cast<uint8_t>(interpolation)
                                                                     : static_cast<uint8_t>(HERMITE);
    static constexpr const char* kValueMessages[3] = {
        "Bad key specification (value elements must be floats)",
        "Bad key specification (value1 elements must be floats)",
        "Bad key specification (value2 elements must be floats)"};
    // Runs parallel to kValueMessages: item j belongs to index j - 2 in both. Fields without an
    // item keep what TimedKey1D was created with.
    float* fields[3] = {&k.key.value, &k.key.value1, &k.key.value2};
    for (Py_ssize_t j = 2; j < n; ++j) {
      Ref item(PySequence_GetItem(key.get(), j));
      double v;
      if (!Number(item.get(), v)) {
        PyErr_Clear();
        Fail(kValueMessages[j - 2]);
      }
      *fields[j - 2] = static_cast<float>(v);
    }
    keys.push_back(k);
  }
  return std::make_unique<Controller1D>(std::span<const TimedKey1D>(keys));
}

}  // namespace

// Replaces both functions together; specifications read earlier are not affected.
void SetPaletteControllerHooks(PaletteControllerHooks hooks) { PaletteHooks() = std::move(hooks); }

const PaletteControllerHooks& CurrentPaletteControllerHooks() { return PaletteHooks(); }

std::unique_ptr<Controller1DBase> ReadControllerSpec(PyObject* spec) {
  if (!spec || !PySequence_Check(spec)) Fail("Controller specification must be a sequence");
  const Py_ssize_t count = Size(spec);
  // A kind with nothing after it is refused for all kinds, and so is a failed length of -1.
  if (count <= 1) Fail("Invalid controller specification");
  int32_t kind;
  {
    Ref item(PySequence_GetItem(spec, 0));
    if (!Int32(item.get(), kind) || kind < 0 || kind > 5) {
      PyErr_Clear();
      Fail("Unknown controller type");
    }
  }
  constexpr const char* kCount = "Invalid controller specification (inadequate number of arguments)";
  switch (kind) {
    case 0:
      return ReadKeyframed(spec, count);
    case 1: {
      if (count != 6) Fail(kCount);
      static constexpr const char* kMessages[] = {"Invalid start time", "Invalid amplitude", "Invalid period",
                                                  "Invalid phase", "Invalid decay"};
      // The start time is read apart from the other numbers to stay a double until WholeMs: a
      // float holds whole numbers exactly only up to 16777216, which is under five hours in
      // milliseconds.
      Ref start(PySequence_GetItem(spec, 1));
      double startMs = 0;
      if (!Number(start.get(), startMs)) {
        PyErr_Clear();
        Fail(kMessages[0]);
      }
      // Dropping the first message lines the rest up with items 2 to 5, so v[0] is the amplitude
      // and v[3] the decay.
      const std::vector<float> v = Numbers(spec, 2, std::span(kMessages).subspan(1));
      return std::make_unique<Controller1DDecay>(WholeMs(startMs), v[0], v[1], v[2], v[3]);
    }
    case 2: {
      if (count != 4) Fail(kCount);
      static constexpr const char* kMessages[] = {"Invalid min value", "Invalid max value", "Invalid max delta"};
      const std::vector<float> v = Numbers(spec, 1, kMessages);
      return std::make_unique<Controller1DRandom>(v[0], v[1], v[2]);
    }
    // The range check above leaves 3, 4 and 5 for this branch.
    default: {
      static constexpr const char* kXform[] = {"Invalid multiplier"};
      static constexpr const char* kDecay[] = {"Invalid pal_multiplier", "Invalid base_value", "Invalid max_delta",
                                               "Invalid force_factor", "Invalid damping_factor"};
      static constexpr const char* kSin[] = {"Invalid min_val", "Invalid max_val", "Invalid frequency_mult",
                                             "Invalid phase_shift"};
      const std::span<const char* const> messages = kind == 3   ? std::span<const char* const>(kXform)
                                                    : kind == 4 ? std::span<const char* const>(kDecay)
                                                                : std::span<const char* const>(kSin);
      // The two extra items are the kind and the palette name: kind 3 needs 3 items, kind 4 needs
      // 7 and kind 5 needs 6. Testing for less than 3 first keeps a negative count out of the
      // unsigned comparison.
      if (count < 3 || static_cast<size_t>(count) != messages.size() + 2) Fail(kCount);
      Ref nameItem(PySequence_GetItem(spec, 1));
      // The UTF-8 text belongs to the string object, so name is usable only while nameItem holds
      // it. The call gives null for a string that cannot be encoded, and the check below reports
      // that as a bad name.
      const char* name = nameItem.get() && PyUnicode_Check(nameItem.get()) ? PyUnicode_AsUTF8(nameItem.get()) : nullptr;
      const PaletteControllerHooks& hooks = PaletteHooks();
      // Without an installed exists hook every palette name is refused here. The name is tested
      // before the numbers, so a wrong name is reported even if a number is wrong too.
      if (!name || !hooks.exists || !hooks.exists(name)) {
        PyErr_Clear();
        Fail("Invalid palette name");
      }
      const std::string palette(name);
      const std::vector<float> v = Numbers(spec, 2, messages);
      return hooks.create ? hooks.create(kind, palette, v) : nullptr;
    }
  }
}

}  // namespace kes
