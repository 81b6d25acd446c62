// Test data: bytes of a fixed pseudo-random pattern, the same on every run.
#pragma once

#include <cstddef>
#include <string>

// size bytes of the pattern chosen by seed; different seeds give different bytes.
std::string pattern(size_t size, unsigned seed = 1);
