// Fuzz target: the fragment scanner over an arbitrary file, called as the
// collection calls it, until the file is at its end.

#include <string>

#include "fuzz/fuzz_targets.h"
#include "platform/input_file.h"
#include "scan/fragment_scanner.h"

namespace {

struct open_file {
  input_file file;
  ~open_file() { close_input(&file); }
};

std::string at_call(const char* what, std::size_t call) {
  return std::string(what) + " at call " + std::to_string(call);
}

// A reported fragment must lie where the search looked, hold at least one
// line, and leave the file at its end position with the indicators clear.
std::string check_fragment(const scanned_fragment& s, input_file* file,
                           std::int64_t before, std::int64_t size,
                           std::size_t call) {
  if (file->eof || file->error)
    return at_call("indicators set after a fragment", call);
  if (s.start_pos < before)
    return at_call("fragment starts before the search", call);
  if (s.end_pos <= s.start_pos || s.end_pos > size) {
    return at_call("fragment positions out of order", call);
  }
  std::int64_t pos = 0;
  if (!tell_input(file, &pos) || pos != s.end_pos) {
    return at_call("file not left at the fragment's end", call);
  }
  if (s.name.empty()) return at_call("fragment without a name", call);
  if (s.first_line < 1) return at_call("first line below 1", call);
  // The line count is at least 1 and at most the lines the file can hold.
  std::int64_t count = static_cast<std::int64_t>(s.last_line) -
                       static_cast<std::int64_t>(s.first_line) + 1;
  if (count < 1 || count > size) return at_call("impossible line count", call);
  return {};
}

}  // namespace

std::string fuzz_scanner(const std::uint8_t* data, std::size_t size) {
  const char* path = fuzz_scratch_file(data, size);
  open_file in;
  if (!open_input(&in.file, path)) return "cannot open the scratch file";
  const auto file_size = static_cast<std::int64_t>(size);
  scanned_fragment s;
  for (std::size_t call = 1;; ++call) {
    std::int64_t before = 0;
    if (!tell_input(&in.file, &before)) return "position query failed";
    int found = scan_fragment(&in.file, &s);
    if (in.file.error) return at_call("error indicator without a fault", call);
    if (found != 0) {
      std::string failure =
          check_fragment(s, &in.file, before, file_size, call);
      if (!failure.empty()) return failure;
    }
    if (in.file.eof) break;
    // Every call that leaves the file open must have moved on, or the
    // collection would call it for ever.
    std::int64_t after = 0;
    if (!tell_input(&in.file, &after)) return "position query failed";
    if (after <= before) return at_call("no progress", call);
  }
  return {};
}

VELKOR_FUZZ_ENTRY(fuzz_scanner)
