#pragma once
// The largest single allocation (operator new, new[]) this test program made since
// the last reset, to show that a step took no room of a size it was told.
#include <cstddef>

namespace corvane::testing {

void reset_largest_allocation();
std::size_t largest_allocation();

}  // namespace corvane::testing
