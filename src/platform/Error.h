#pragma once
// Errors are thrown as message texts; the top-level handler and the script functions
// catch them and show or raise the text unchanged.
#include <stdexcept>
#include <string>

namespace kes {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace kes
