#pragma once
// The reference of the module kx for game authors, in Markdown, generated from the method
// table and the constant table so that it lists exactly what the module holds.
#include <string>

namespace kes {

std::string KxReference();

}  // namespace kes
