#pragma once
// The bodies of the fuzz targets. Each takes one input and returns an empty
// string when every check held, else what failed. The libFuzzer builds wrap
// them; the corpus test replays the seed corpora through them.

#include <cstddef>
#include <cstdint>
#include <string>

// The line classifier against the literal sscanf templates: class, fields,
// leading word and part designation, in every template set.
std::string fuzz_line_class(const std::uint8_t* data, std::size_t size);

// The line reader over arbitrary bytes against a reader that reads one byte
// at a time as the templates' documents describe it: lines, positions and
// the end-of-file indicator after every call.
std::string fuzz_line_reader(const std::uint8_t* data, std::size_t size);

// The fragment scanner over an arbitrary file, called until the file ends:
// every call makes progress and every fragment it reports is well formed.
std::string fuzz_scanner(const std::uint8_t* data, std::size_t size);

// The whole program on a small directory of logs and leftover files and a
// command line decoded from the input, run in a fresh directory: it must end
// with status 0 or 1 and raise no sanitizer report.
std::string fuzz_program(const std::uint8_t* data, std::size_t size);

// Every way of the scan layer that the build holds and the processor runs,
// on the same input: the lane helpers, the passes from every line start,
// the scanner, and the runs of the copy and of trimming against the lines
// read one by one, compared byte for byte.
std::string fuzz_ways(const std::uint8_t* data, std::size_t size);

// A file whose path the targets hand to the program's input functions,
// rewritten for every input. Created on first use, removed at exit.
const char* fuzz_scratch_file(const std::uint8_t* data, std::size_t size);

// Aborts with the failure on standard error unless it is empty.
void fuzz_check(const std::string& failure);

// The libFuzzer entry point of a target, only in the fuzzer builds.
#ifdef VELKOR_LIBFUZZER
#define VELKOR_FUZZ_ENTRY(body)                                   \
  extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, \
                                        std::size_t size) {       \
    fuzz_check(body(data, size));                                 \
    return 0;                                                     \
  }
#else
#define VELKOR_FUZZ_ENTRY(body)
#endif
