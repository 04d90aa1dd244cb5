#include "analysis/sort_keys.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// The first eight bytes of s, the first highest, zeros past its end: in
// strcmp's order, and equal for texts that differ only after them.
std::uint64_t name_prefix(const char* s) {
  std::uint64_t prefix = 0;
  int k = 0;
  for (; k < 8 && s[k] != '\0'; ++k) {
    prefix = (prefix << 8) | static_cast<unsigned char>(s[k]);
  }
  return k == 0 ? 0 : prefix << (8 * (8 - k));
}

// Whether the text of the prefix goes on past it: its eighth byte is set.
bool reaches_eight(std::uint64_t prefix) { return (prefix & 0xFF) != 0; }

// The ranks of the ring's names by strcmp, equal texts sharing one, found
// through a table keyed by address: interned names repeat the address.
std::vector<std::uint32_t> name_ranks(const std::vector<fragment*>& at) {
  std::size_t n = at.size();
  std::size_t size = 16;
  int shift = 60;
  while (size < 2 * n) {
    size *= 2;
    --shift;
  }
  struct slot {
    const char* name = nullptr;
    std::uint32_t id = 0;
  };
  std::vector<slot> table(size);
  std::vector<const char*> names;
  std::vector<std::uint32_t> id_of(n);
  for (std::size_t i = 0; i < n; ++i) {
    const char* name = at[i]->fr_name;
    auto address = reinterpret_cast<std::uintptr_t>(name);
    std::size_t h = static_cast<std::size_t>(
        (static_cast<std::uint64_t>(address) * 0x9E3779B97F4A7C15u) >> shift);
    while (table[h].name != nullptr && table[h].name != name) {
      h = (h + 1) & (size - 1);
    }
    if (table[h].name == nullptr) {
      table[h] = slot{name, static_cast<std::uint32_t>(names.size())};
      names.push_back(name);
    }
    id_of[i] = table[h].id;
  }
  // Most names differ in their first eight bytes: numbers compare them.
  struct named {
    std::uint64_t prefix;
    const char* name;
    std::uint32_t id;
  };
  std::vector<named> by_text(names.size());
  for (std::size_t id = 0; id < names.size(); ++id) {
    by_text[id] = named{name_prefix(names[id]), names[id],
                        static_cast<std::uint32_t>(id)};
  }
  std::sort(by_text.begin(), by_text.end(), [](const named& a, const named& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    return reaches_eight(a.prefix) && std::strcmp(a.name + 8, b.name + 8) < 0;
  });
  std::vector<std::uint32_t> rank_of_id(names.size());
  std::uint32_t rank = 0;
  for (std::size_t r = 0; r < by_text.size(); ++r) {
    const named& here = by_text[r];
    if (r > 0) {
      const named& before = by_text[r - 1];
      if (before.prefix != here.prefix ||
          (reaches_eight(here.prefix) &&
           std::strcmp(before.name + 8, here.name + 8) != 0)) {
        ++rank;
      }
    }
    rank_of_id[here.id] = rank;
  }
  for (std::size_t i = 0; i < n; ++i) id_of[i] = rank_of_id[id_of[i]];
  return id_of;
}

// One key of cmp_order as an unsigned number in the same order.
std::uint64_t signed_order(std::int64_t v) {
  return static_cast<std::uint64_t>(v) ^ (std::uint64_t{1} << 63);
}

// The keys of cmp_order, then the ring index, each narrowed to the bits its
// values span in this ring and laid end to end from the top bit, so that
// comparing the words compares the fragments and breaks ties by index.
constexpr int k_fields = 8;
constexpr std::size_t k_max_words = 4;  // 64+32+16+16+32+32+16+32 bits

struct key_fields {
  std::uint64_t v[k_fields];
};

key_fields fields_of(const fragment* f, std::uint32_t name_rank,
                     std::size_t index) {
  return key_fields{{
      signed_order(f->fr_group),
      name_rank,
      signed_order(f->fr_part_count),
      signed_order(f->fr_part),
      signed_order(f->fr_first_line),
      ~signed_order(f->fr_last_line),  // descending
      signed_order(f->fr_is_new),
      index,
  }};
}

struct key_layout {
  std::uint64_t low[k_fields];
  int width[k_fields];
  int key_bits;  // all but the index
  std::size_t words;
};

int bit_width_of(std::uint64_t span) {
  int w = 0;
  while (w < 64 && (span >> w) != 0) ++w;
  return w;
}

void put_bits(std::uint64_t* w, int* pos, std::uint64_t v, int width) {
  if (width == 0) return;
  int word = *pos / 64;
  int room = 64 - *pos % 64;
  if (width <= room) {
    w[word] |= v << (room - width);
  } else {
    int rest = width - room;
    w[word] |= v >> rest;
    w[word + 1] |= v << (64 - rest);
  }
  *pos += width;
}

template <std::size_t W>
struct packed_key {
  std::array<std::uint64_t, W> w;
  std::uint32_t index;
};

// Sorts the ring's keys and gives the ring indices in key order, and where
// each tie class starts.
template <std::size_t W>
void sort_packed(const std::vector<key_fields>& fields,
                 const key_layout& layout, std::vector<std::uint32_t>* by_key,
                 std::vector<std::uint8_t>* starts) {
  std::size_t n = fields.size();
  std::vector<packed_key<W>> keys(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint64_t w[k_max_words] = {};
    int pos = 0;
    for (int k = 0; k < k_fields; ++k) {
      put_bits(w, &pos, fields[i].v[k] - layout.low[k], layout.width[k]);
    }
    for (std::size_t j = 0; j < W; ++j) keys[i].w[j] = w[j];
    keys[i].index = static_cast<std::uint32_t>(i);
  }
  // The index is in the words: they decide alone.
  std::sort(
      keys.begin(), keys.end(),
      [](const packed_key<W>& a, const packed_key<W>& b) { return a.w < b.w; });
  int full = layout.key_bits / 64;
  int part_bits = layout.key_bits % 64;
  std::uint64_t mask =
      part_bits == 0 ? 0 : ~std::uint64_t{0} << (64 - part_bits);
  auto level = [&](const packed_key<W>& a, const packed_key<W>& b) {
    for (int j = 0; j < full; ++j) {
      if (a.w[static_cast<std::size_t>(j)] != b.w[static_cast<std::size_t>(j)])
        return false;
    }
    return part_bits == 0 || ((a.w[static_cast<std::size_t>(full)] ^
                               b.w[static_cast<std::size_t>(full)]) &
                              mask) == 0;
  };
  for (std::size_t k = 0; k < n; ++k) {
    (*by_key)[k] = keys[k].index;
    (*starts)[k] = k == 0 || !level(keys[k - 1], keys[k]);
  }
}

// A ring sorted but for its groups, as grouping leaves it, when the groups
// span few numbers: the key order is the ring order within each group, had
// by counting. False when it does not apply.
bool sort_by_group(const std::vector<fragment*>& at,
                   std::vector<std::uint32_t>* by_key,
                   std::vector<std::uint8_t>* starts) {
  std::size_t n = at.size();
  std::uint64_t low = ~std::uint64_t{0};
  std::uint64_t high = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0 && cmp_order_but_group(at[i - 1], at[i]) > 0) return false;
    std::uint64_t g = signed_order(at[i]->fr_group);
    low = std::min(low, g);
    high = std::max(high, g);
  }
  if (high - low > 4 * static_cast<std::uint64_t>(n)) return false;
  std::vector<std::uint32_t> count(static_cast<std::size_t>(high - low) + 2);
  for (const fragment* f : at) {
    ++count[static_cast<std::size_t>(signed_order(f->fr_group) - low) + 1];
  }
  for (std::size_t g = 1; g < count.size(); ++g) count[g] += count[g - 1];
  for (std::size_t i = 0; i < n; ++i) {
    auto g = static_cast<std::size_t>(signed_order(at[i]->fr_group) - low);
    (*by_key)[count[g]++] = static_cast<std::uint32_t>(i);
  }
  for (std::size_t k = 0; k < n; ++k) {
    (*starts)[k] =
        k == 0 || cmp_order(at[(*by_key)[k - 1]], at[(*by_key)[k]]) != 0;
  }
  return true;
}

// Keys that fit one word, with where they came from.
struct word_key {
  std::uint64_t key;
  std::uint32_t index;
};

// Below this many keys a comparison sort costs less than the passes.
constexpr std::size_t k_least_for_radix = 256;

// Digits of 11 bits, wider for many keys (up to 16), so that a long ring
// takes fewer passes while the counts to sum stay fewer than its keys.
int digit_bits_for(std::size_t n) {
  const int bits = bit_width_of(n) - 1;
  return bits < 11 ? 11 : bits > 16 ? 16 : bits;
}

// Sorts by key, ties in their order, the key's low key_bits only being set:
// one pass per digit from the lowest, each stable, skipping digits that all
// keys share.
void radix_sort(std::vector<word_key>* keys, int key_bits) {
  std::size_t n = keys->size();
  if (key_bits == 0 || n < 2) return;
  const int most = digit_bits_for(n);
  const int passes = (key_bits + most - 1) / most;
  const int digit_bits = (key_bits + passes - 1) / passes;
  const std::size_t buckets = std::size_t{1} << digit_bits;
  const std::uint64_t mask = buckets - 1;
  std::vector<std::uint32_t> counts(static_cast<std::size_t>(passes) * buckets);
  for (const word_key& k : *keys) {
    std::uint64_t key = k.key;
    for (int p = 0; p < passes; ++p) {
      ++counts[static_cast<std::size_t>(p) * buckets +
               static_cast<std::size_t>(key & mask)];
      key >>= digit_bits;
    }
  }
  std::vector<word_key> other(n);
  word_key* from = keys->data();
  word_key* to = other.data();
  for (int p = 0; p < passes; ++p) {
    std::uint32_t* count = &counts[static_cast<std::size_t>(p) * buckets];
    const int shift = p * digit_bits;
    if (count[(from[0].key >> shift) & mask] == n) continue;
    std::uint32_t sum = 0;
    for (std::size_t b = 0; b < buckets; ++b) {
      std::uint32_t c = count[b];
      count[b] = sum;
      sum += c;
    }
    for (std::size_t i = 0; i < n; ++i) {
      to[count[(from[i].key >> shift) & mask]++] = from[i];
    }
    std::swap(from, to);
  }
  if (from != keys->data()) keys->swap(other);
}

// The keys but the index laid into one word, highest first, each narrowed
// to the bits its values span; ties keep the ring's order.
void sort_one_word(const std::vector<fragment*>& at,
                   const std::vector<std::uint32_t>& ranks,
                   const key_layout& layout, std::vector<std::uint32_t>* by_key,
                   std::vector<std::uint8_t>* starts) {
  std::size_t n = at.size();
  constexpr int k_keys = k_fields - 1;  // the index decides no tie here
  int shift[k_keys];
  int below = layout.key_bits;
  for (int k = 0; k < k_keys; ++k) {
    below -= layout.width[k];
    // A key without width adds nothing; its shift must still be valid.
    shift[k] = layout.width[k] == 0 ? 0 : below;
  }
  std::vector<word_key> keys(n);
  for (std::size_t i = 0; i < n; ++i) {
    const key_fields fields = fields_of(at[i], ranks[i], i);
    std::uint64_t key = 0;
    for (int k = 0; k < k_keys; ++k) {
      key |= (fields.v[k] - layout.low[k]) << shift[k];
    }
    keys[i] = word_key{key, static_cast<std::uint32_t>(i)};
  }
  if (n >= k_least_for_radix) {
    radix_sort(&keys, layout.key_bits);
  } else {
    std::sort(keys.begin(), keys.end(),
              [](const word_key& a, const word_key& b) {
                return a.key != b.key ? a.key < b.key : a.index < b.index;
              });
  }
  for (std::size_t k = 0; k < n; ++k) {
    (*by_key)[k] = keys[k].index;
    (*starts)[k] = k == 0 || keys[k - 1].key != keys[k].key;
  }
}

}  // namespace

void sort_keys(const std::vector<fragment*>& at,
               std::vector<std::uint32_t>* by_key,
               std::vector<std::uint8_t>* starts) {
  if (sort_by_group(at, by_key, starts)) return;
  std::size_t n = at.size();
  std::vector<std::uint32_t> ranks = name_ranks(at);
  key_layout layout{};
  std::uint64_t high[k_fields];
  for (int k = 0; k < k_fields; ++k) {
    layout.low[k] = ~std::uint64_t{0};
    high[k] = 0;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const key_fields fields = fields_of(at[i], ranks[i], i);
    for (int k = 0; k < k_fields; ++k) {
      layout.low[k] = std::min(layout.low[k], fields.v[k]);
      high[k] = std::max(high[k], fields.v[k]);
    }
  }
  int bits = 0;
  for (int k = 0; k < k_fields; ++k) {
    layout.width[k] = bit_width_of(high[k] - layout.low[k]);
    bits += layout.width[k];
  }
  layout.key_bits = bits - layout.width[k_fields - 1];
  if (layout.key_bits <= 64) {
    sort_one_word(at, ranks, layout, by_key, starts);
    return;
  }
  std::vector<key_fields> fields(n);
  for (std::size_t i = 0; i < n; ++i) fields[i] = fields_of(at[i], ranks[i], i);
  layout.words = static_cast<std::size_t>(bits + 63) / 64;
  switch (layout.words) {
    case 0:
    case 1:
    case 2:
      sort_packed<2>(fields, layout, by_key, starts);
      break;
    case 3:
      sort_packed<3>(fields, layout, by_key, starts);
      break;
    default:
      sort_packed<4>(fields, layout, by_key, starts);
      break;
  }
}
