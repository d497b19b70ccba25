#pragma once
// The creation interface behind the registration tables of command and effect kinds.
#include <cstdint>
#include <memory>

#include "timeline/Param.h"

namespace kes {

template <class Base>
class Cloner {
 public:
  virtual ~Cloner() = default;
  // A new object of the registered class built from time and params, or none.
  virtual std::unique_ptr<Base> Create(int32_t time, const ParamList& params) = 0;
};

}  // namespace kes
