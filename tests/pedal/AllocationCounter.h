#pragma once

#include <cstddef>

namespace pedaltest {

// How many times operator new ran on the calling thread so far: the test program replaces the
// global operator new to count.
std::size_t AllocationsOnThisThread();

} // namespace pedaltest
