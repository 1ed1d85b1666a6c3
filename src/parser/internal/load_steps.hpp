#pragma once
// Shared by the files of the load road (imports.cpp, load_steps.cpp).
#include <cstddef>

namespace kavrendil::parser {

// From this many components or axioms on, the steps at the end of a load
// that need not wait for one another run side by side.
inline constexpr std::size_t kBesideComponents = std::size_t{1} << 15;

}  // namespace kavrendil::parser
