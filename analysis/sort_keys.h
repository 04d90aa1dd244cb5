#pragma once
// The ring's fragments in cmp_order's order, ties by their place in the
// ring: keys packed into a few words each, or counted by group when the
// ring is sorted but for its groups.

#include <cstdint>
#include <vector>

#include "analysis/fragment.h"

// The indices into at in key order, ties by index, and in starts a 1 where
// each tie class (fragments level with each other) begins.
void sort_keys(const std::vector<fragment*>& at,
               std::vector<std::uint32_t>* by_key,
               std::vector<std::uint8_t>* starts);
