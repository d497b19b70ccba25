#pragma once
// Parameter values of commands and effects. Every value carries its text, integer and
// float forms at once; constructors read the form they need by position.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kes {

struct Param {
  std::string text;  // empty for numeric values
  int32_t asInt = 0;
  float asFloat = 0.0f;

  // A string of the command file: the bytes, and their leading decimal integer and
  // number as atoi and atof read them in the C locale (0 when there is none).
  static Param FromRecordString(std::string_view bytes);
  // An integer value: {empty, value, value as float}.
  static Param FromInt(int32_t value);
  // A float value: {empty, value truncated toward zero, value}.
  static Param FromFloat(float value);
  // A string given by a script: {text, 0, 0}.
  static Param FromText(std::string text);

  bool operator==(const Param&) const = default;
};

// Truncation toward zero that saturates at the int32 range; NaN gives 0.
int32_t TruncateToInt(double value);

// An ordered list of values. Reading past the end yields the empty value {empty, 0, 0},
// so a short list never reads outside its storage.
class ParamList {
 public:
  ParamList() = default;
  ParamList(std::initializer_list<Param> values) : values_(values) {}

  size_t size() const { return values_.size(); }
  bool empty() const { return values_.empty(); }
  const Param& operator[](size_t i) const;
  void push_back(Param value) { values_.push_back(std::move(value)); }

  // The values from position first on.
  ParamList Tail(size_t first) const;

  auto begin() const { return values_.begin(); }
  auto end() const { return values_.end(); }
  bool operator==(const ParamList&) const = default;

 private:
  std::vector<Param> values_;
};

}  // namespace kes
