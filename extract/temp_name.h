#pragma once
// Temporary file names NAME.%00 to NAME.%99 in the current directory.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// Writes n (0 to 99) at at as two decimal digits, with a leading zero: the
// numbers of the ".%NN" and ".INN" names.
inline void put_two_digits(char* at, int n) {
  at[0] = static_cast<char>('0' + n / 10);
  at[1] = static_cast<char>('0' + n % 10);
}

// Every number below lowest was found taken, as of the memo's clock
// reading as_of.
struct known_taken {
  int lowest = 0;
  std::uint64_t as_of = 0;
};

// What is known of one base name's final names: whether NAME.ISH was found
// taken, and that NAME.Inn was for every nn below lowest.
struct known_final {
  bool ish_taken = false;
  int lowest = 0;
};

// What a memo knows of one name: as the base name of temporary files, and
// as the base path (directory and base name) of final names. The two are
// kept apart: a record made for one use is empty for the other.
struct known_name {
  known_taken temp;
  known_final final;
};

// Names and what is known of them: the names packed into one string, the
// records in a table found by open addressing, so that looking up a name
// copies nothing and a new one takes no heap block of its own.
struct name_table {
  struct record {
    std::size_t at = 0;    // where the name starts in text
    std::size_t size = 0;  // its length
    known_name known;
  };
  // One per slot: 0 when free, else 1 + the record's index, and the low
  // bits of the name's hash, so that other names are mostly passed over
  // without comparing them.
  struct slot {
    std::uint32_t record = 0;
    std::uint32_t hash = 0;
  };
  std::string text;
  std::vector<record> records;
  std::vector<slot> slots;  // a power of two of them, or none
};

// The record of name, empty the first time name is looked up; valid until
// the next call with another name.
known_name& known_of(name_table* table, std::string_view name);

// The index in table->records of name's record, known_of's otherwise; an
// index stays valid while the table lives.
std::size_t record_index_of(name_table* table, std::string_view name);

// What one extraction pass learned about the names it asked for, so that it
// need not ask again: an entry found taken stays taken, except a temporary
// name that the pass itself renamed away. The file system still decides:
// every name not known taken is asked for, and the exclusive creation and
// the no-replace rename meet entries made by others meanwhile.
struct name_memo {
  name_table names;  // by base name and by base path
  // When each temporary number was last freed, whatever its base name (a
  // case-insensitive file system may take two base names for one).
  std::array<std::uint64_t, 100> temp_freed_at{};
  std::uint64_t clock = 0;
  // The announced name of the last temporary name asked for and its base's
  // record: a name's groups are extracted one after another.
  std::string last_announced;
  std::size_t last_record = 0;  // 1 + the record's index; 0 none yet
  // Room kept for the final names and messages of the pass.
  std::string final_path;
  std::string message;
  // A pass that only plans makes nothing on disk: the names its files would
  // take are held here instead, and count as taken.
  bool planning = false;
  std::unordered_set<std::string> planned;
};

// True when an entry path exists, or a planning pass gave that name to one
// of its files.
bool name_taken(const name_memo* memo, const std::string& path);

// Notes, in a planning pass, that one of its files now bears path.
void plan_entry(name_memo* memo, const std::string& path);

// Puts the lowest free temporary name for the announced name into *path.
// 1: found; 0: all hundred exist (*path holds NAME.%99).
int make_temp_name(const char* name, std::string* path);

// make_temp_name that asks the file system only about the names *memo does
// not know to be taken.
int make_temp_name(name_memo* memo, const char* name, std::string* path);

// Notes that the temporary file temp (a name make_temp_name gave) no longer
// exists.
void note_temp_freed(name_memo* memo, const std::string& temp);
