/*
 * Converts values between text, integer and float forms without depending on the program's locale,
 * and gives bounds-checked reads of value lists. Out-of-range numbers saturate, to the int32
 * limits or to infinity.
 */
#include "timeline/Param.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace kes {

namespace {

// Under the program's own locale, strtod could expect a comma as the decimal separator.
locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

int32_t LeadingInt(const std::string& s) {
  // Text beyond long long already saturates here, and the clamps narrow the rest: "99999999999"
  // gives 2147483647.
  const long long v = strtoll_l(s.c_str(), nullptr, 10, CLocale());
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

float ToFloat(double d) {
  if (std::isnan(d)) return static_cast<float>(d);
  if (d > FLT_MAX) return HUGE_VALF;
  if (d < -FLT_MAX) return -HUGE_VALF;
  return static_cast<float>(d);
}

}  // namespace

int32_t TruncateToInt(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483648.0) return INT32_MAX;
  // The bound lies one below INT32_MIN because -2147483648.9 still truncates to a valid int32.
  if (value <= -2147483649.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

Param Param::FromRecordString(std::string_view bytes) {
  Param p;
  p.text.assign(bytes);
  // The conversions stop at the first byte that does not fit, a NUL included.
  p.asInt = LeadingInt(p.text);
  p.asFloat = ToFloat(strtod_l(p.text.c_str(), nullptr, CLocale()));
  return p;
}

Param Param::FromInt(int32_t value) { return {{}, value, static_cast<float>(value)}; }

Param Param::FromFloat(float value) { return {{}, TruncateToInt(value), value}; }

Param Param::FromText(std::string text) { return {std::move(text), 0, 0.0f}; }

const Param& ParamList::operator[](size_t i) const {
  // It is static so that the returned reference stays valid after the call.
  static const Param none;
  return i < values_.size() ? values_[i] : none;
}

ParamList ParamList::Tail(size_t first) const {
  ParamList out;
  if (first < values_.size()) out.values_.assign(values_.begin() + static_cast<ptrdiff_t>(first), values_.end());
  return out;
}

}  // namespace kes
