#include "analysis/string_pool.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/text_hash.h"

namespace {

// Texts are packed into blocks of this size; a longer one gets a block of
// its own.
constexpr std::size_t k_block_size = std::size_t{64} * 1024;

// The table starts with this many slots (a power of two) and doubles when
// half full.
constexpr std::size_t k_first_slots = 1024;

struct pool_block {
  pool_block* next;
  std::size_t room;  // bytes after the header
};

struct pool_slot {
  char* text;  // null when free
  std::size_t size;
  std::uint64_t hash;
};

// A copy handed out lately. When intern_string is given that copy itself
// (same address, same size), the copy is the answer and needs no lookup:
// copies are never written, so it still holds the text.
struct recent_copy {
  const char* copy = nullptr;
  std::size_t size = 0;
};

// A fragment's path and name are interned in turn: two cover both.
constexpr std::size_t k_recent = 2;

struct string_pool {
  pool_block* blocks = nullptr;  // the one being filled first
  std::size_t used = 0;          // bytes taken of the first block
  pool_slot* slots = nullptr;
  std::size_t slot_count = 0;
  std::size_t count = 0;
  std::size_t bytes = 0;
  recent_copy recent[k_recent];  // the last handed out first
};

string_pool the_pool;

char* block_data(pool_block* b) { return reinterpret_cast<char*>(b + 1); }

// The slot of text, or the free slot where it would go.
pool_slot* find_slot(pool_slot* slots, std::size_t slot_count,
                     std::string_view text, std::uint64_t hash) {
  std::size_t mask = slot_count - 1;
  for (std::size_t i = static_cast<std::size_t>(hash) & mask;;
       i = (i + 1) & mask) {
    pool_slot* s = &slots[i];
    if (s->text == nullptr) return s;
    if (s->hash == hash && s->size == text.size() &&
        (text.empty() || std::memcmp(s->text, text.data(), text.size()) == 0)) {
      return s;
    }
  }
}

// Doubles the table (or makes the first). False when out of memory, the
// table as it was.
bool grow_table(string_pool* p) {
  std::size_t count = p->slot_count == 0 ? k_first_slots : p->slot_count * 2;
  auto* slots = static_cast<pool_slot*>(std::calloc(count, sizeof(pool_slot)));
  if (slots == nullptr) return false;
  for (std::size_t i = 0; i < p->slot_count; ++i) {
    const pool_slot& s = p->slots[i];
    if (s.text == nullptr) continue;
    *find_slot(slots, count, std::string_view(s.text, s.size), s.hash) = s;
  }
  std::free(p->slots);
  p->bytes += (count - p->slot_count) * sizeof(pool_slot);
  p->slots = slots;
  p->slot_count = count;
  return true;
}

// Room for n bytes; null when out of memory.
char* take_room(string_pool* p, std::size_t n) {
  if (p->blocks != nullptr && p->blocks->room - p->used >= n) {
    char* at = block_data(p->blocks) + p->used;
    p->used += n;
    return at;
  }
  std::size_t room = n > k_block_size ? n : k_block_size;
  auto* b = static_cast<pool_block*>(std::malloc(sizeof(pool_block) + room));
  if (b == nullptr) return nullptr;
  b->room = room;
  p->bytes += sizeof(pool_block) + room;
  if (room == k_block_size || p->blocks == nullptr) {
    b->next = p->blocks;
    p->blocks = b;
    p->used = n;
  } else {
    // A text of its own block: the block being filled stays first.
    b->next = p->blocks->next;
    p->blocks->next = b;
  }
  return block_data(b);
}

// Notes copy as the one handed out last, and returns it.
char* remember(string_pool* p, char* copy, std::size_t size) {
  p->recent[1] = p->recent[0];
  p->recent[0] = recent_copy{copy, size};
  return copy;
}

}  // namespace

char* intern_string(std::string_view text) {
  string_pool* p = &the_pool;
  if (text.data() == p->recent[1].copy && text.size() == p->recent[1].size) {
    return remember(p, const_cast<char*>(p->recent[1].copy), text.size());
  }
  if (text.data() == p->recent[0].copy && text.size() == p->recent[0].size) {
    return const_cast<char*>(p->recent[0].copy);
  }
  if ((p->count + 1) * 2 > p->slot_count && !grow_table(p)) return nullptr;
  std::uint64_t hash = text_hash(text);
  pool_slot* s = find_slot(p->slots, p->slot_count, text, hash);
  if (s->text != nullptr) return remember(p, s->text, text.size());
  char* copy = take_room(p, text.size() + 1);
  if (copy == nullptr) return nullptr;
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  *s = pool_slot{copy, text.size(), hash};
  ++p->count;
  return remember(p, copy, text.size());
}

void reset_string_pool() {
  string_pool* p = &the_pool;
  while (p->blocks != nullptr) {
    pool_block* next = p->blocks->next;
    std::free(p->blocks);
    p->blocks = next;
  }
  std::free(p->slots);
  *p = string_pool{};
}

std::size_t string_pool_count() { return the_pool.count; }

std::size_t string_pool_bytes() { return the_pool.bytes; }
