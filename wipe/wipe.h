// The screen wipe: an arrow runs a shrinking rectangular spiral over the screen and erases what
// it passes, six boxes grow out of the centre, and the screen is cleared.
#pragma once

#include <cstdint>

namespace wipe {

// One ring of the spiral in the console's 1-based coordinates: its left column, top row, the
// left column of its right-hand track, and its bottom row.
struct Ring {
  std::int16_t x = 1;
  std::int16_t y = 1;
  std::int16_t right = 80;
  std::int16_t bottom = 24;
};

// Runs while y is not 12: eleven rings.
inline bool spiral_goes_on(const Ring& ring) {
  return ring.y != 12;
}

// Draws one ring and moves ring on to the next, smaller one.
void run_ring(Ring& ring);

// The six double-lined boxes, bright white on black, from the centre outwards.
void grow_boxes();

// The whole program: console start-up, the spiral, the boxes, the final clear.
void run();

}  // namespace wipe
