#pragma once
// Interned strings: one shared copy per distinct text, packed together, so
// that equal texts have equal addresses and a run's paths and names lie side
// by side instead of scattered over the heap.

#include <cstddef>
#include <string_view>

// The pool's copy of text, NUL-terminated: the same address for every call
// with equal text until reset_string_pool, another address for other text.
// Never to be written. Null when out of memory.
char* intern_string(std::string_view text);

// Frees every copy: addresses given out before are no longer valid.
void reset_string_pool();

// How many distinct texts the pool holds.
std::size_t string_pool_count();

// Bytes the pool has taken from the heap.
std::size_t string_pool_bytes();
