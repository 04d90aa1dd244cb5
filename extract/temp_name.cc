#include "extract/temp_name.h"

#include <cstring>

#include "platform/dir_search.h"
#include "platform/path.h"
#include "platform/text_hash.h"

namespace {

// The slot of name, or the free one where it would go; the table has slots.
name_table::slot* find_slot(name_table* table, std::string_view name,
                            std::size_t hash) {
  const std::size_t mask = table->slots.size() - 1;
  const auto low = static_cast<std::uint32_t>(hash);
  // The probe ends because known_of keeps at least half the slots free.
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    name_table::slot* s = &table->slots[i];
    if (s->record == 0) return s;
    if (s->hash != low) continue;
    const name_table::record& r = table->records[s->record - 1];
    if (std::string_view(table->text).substr(r.at, r.size) == name) return s;
  }
}

// Doubles the slots (or makes the first).
void grow(name_table* table) {
  std::vector<name_table::slot> old;
  old.swap(table->slots);
  table->slots.resize(old.empty() ? 64 : 2 * old.size());
  const std::size_t mask = table->slots.size() - 1;
  for (const name_table::slot& s : old) {
    if (s.record == 0) continue;
    // A slot keeps only 32 bits of the hash, so the full one is computed again from the text.
    std::size_t i = text_hash(std::string_view(table->text)
                                  .substr(table->records[s.record - 1].at,
                                          table->records[s.record - 1].size)) &
                    mask;
    while (table->slots[i].record != 0) i = (i + 1) & mask;
    table->slots[i] = s;
  }
}

// The key of path among the planned names: where the file system takes two
// names that differ in case for one, so does the plan.
std::string planned_key(const std::string& path) {
#if defined(_WIN32)
  std::string key = path;
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
#else
  return path;
#endif
}

}  // namespace

bool name_taken(const name_memo* memo, const std::string& path) {
  if (memo->planning && memo->planned.count(planned_key(path)) != 0) {
    return true;
  }
  return entry_exists(path);
}

void plan_entry(name_memo* memo, const std::string& path) {
  memo->planned.insert(planned_key(path));
}

known_name& known_of(name_table* table, std::string_view name) {
  return table->records[record_index_of(table, name)].known;
}

std::size_t record_index_of(name_table* table, std::string_view name) {
  if (2 * (table->records.size() + 1) > table->slots.size()) grow(table);
  const std::size_t hash = text_hash(name);
  name_table::slot* s = find_slot(table, name, hash);
  if (s->record == 0) {
    table->records.push_back(
        name_table::record{table->text.size(), name.size(), known_name{}});
    table->text.append(name);
    *s = name_table::slot{static_cast<std::uint32_t>(table->records.size()),
                          static_cast<std::uint32_t>(hash)};
  }
  return s->record - 1;
}

int make_temp_name(const char* name, std::string* path) {
  name_memo fresh;
  return make_temp_name(&fresh, name, path);
}

int make_temp_name(name_memo* memo, const char* name, std::string* path) {
  // Only the base name counts: temporary files are always made here,
  // whatever drive or directories the announced name carries. Without a
  // drive or directory, joining the name and ".%nn" is putting them side by
  // side.
  const std::string_view announced(name);
  if (memo->last_record == 0 || memo->last_announced != announced) {
    memo->last_record =
        record_index_of(&memo->names, dos_base_view(announced)) + 1;
    memo->last_announced.assign(announced);
  }
  name_table::record& record = memo->names.records[memo->last_record - 1];
  // The record holds the base, as dos_base_view would find it again.
  const std::string_view base =
      std::string_view(memo->names.text).substr(record.at, record.size);
  known_taken& known = record.known.temp;
  int from = known.lowest;
  for (int number = 0; number < from; ++number) {
    if (memo->temp_freed_at[static_cast<std::size_t>(number)] > known.as_of) {
      from = number;
    }
  }
  known.as_of = memo->clock;
  path->assign(base);
  path->append(".%00");
  if (!memo->planning) {
    // One look at the base's numbers where the listing answers.
    const int number = first_free_number(path, from);
    known.lowest = number;
    return number <= 99 ? 1 : 0;
  }
  char* digits = path->data() + base.size() + 2;
  for (int number = from; number <= 99; ++number) {
    put_two_digits(digits, number);
    if (!name_taken(memo, *path)) {
      known.lowest = number;
      return 1;
    }
  }
  known.lowest = 100;
  digits[0] = '9';
  digits[1] = '9';
  return 0;
}

void note_temp_freed(name_memo* memo, const std::string& temp) {
  const std::string_view ext =
      std::string_view(temp).substr(cut_host_path(temp).name_end);
  int number = -1;
  if (ext.size() == 4 && ext[1] == '%') {
    unsigned char tens = static_cast<unsigned char>(ext[2]);
    unsigned char ones = static_cast<unsigned char>(ext[3]);
    if (tens >= '0' && tens <= '9' && ones >= '0' && ones <= '9') {
      number = (tens - '0') * 10 + (ones - '0');
    }
  }
  // Advanced before stamping, so that the stamp exceeds every as_of copied so far.
  ++memo->clock;
  if (number >= 0) {
    memo->temp_freed_at[static_cast<std::size_t>(number)] = memo->clock;
  } else {
    // Without a readable number, all hundred count as freed, which costs only repeated lookups.
    memo->temp_freed_at.fill(memo->clock);
  }
}
