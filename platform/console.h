#pragma once
// Standard output and standard error. Standard output is unbuffered on a
// terminal and buffered otherwise; every way of ending the run flushes it.

#include <stdio.h>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

// Chooses standard output's buffering; call once before any output.
void init_console();

// Ends what a run ended part-way may have left on: standard output quiet,
// or copied into memory now gone.
void reset_console();

// init_console for a program that writes its output at the end: standard
// output is buffered even on a terminal.
void init_buffered_console();

// True when standard output is a terminal.
bool stdout_is_terminal();

// From now on what is written to standard output is thrown away, until
// quiet_stdout_end; for running passes whose progress marks are not wanted.
void quiet_stdout_begin();
void quiet_stdout_end();

// Where standard output's bytes are also copied to; null when not
// capturing. Set through out_capture_begin and out_capture_end only.
extern std::string* out_capture_copy;

// Progress and result text on standard output. A progress mark is one byte
// and comes tens of thousands of times a run: out_char is inline.
inline void out_char(char c) {
#if defined(_WIN32)
  (void)putc(c, stdout);
#else
  (void)putc_unlocked(c, stdout);
#endif
  if (out_capture_copy != nullptr) out_capture_copy->push_back(c);
}

// The progress marks of a thread that works for the one running the
// program: kept, up to limit bytes, for that thread to write in their turn.
struct mark_record {
  std::string marks;
  std::size_t limit = 0;
  bool overflowed = false;  // marks beyond limit came, and were dropped
};

// Where this thread's out_mark goes instead of standard output; null on the
// thread that runs the program.
inline thread_local mark_record* out_mark_record = nullptr;

// out_char for a mark of a pass that may run on another thread: the scan
// of a log. Inline, as out_char is.
inline void out_mark(char c) {
  mark_record* record = out_mark_record;
  if (record == nullptr) {
    out_char(c);
  } else if (record->marks.size() < record->limit) {
    record->marks.push_back(c);
  } else {
    record->overflowed = true;
  }
}

void out_text(std::string_view text);

// Writes what out_text of each of texts in order would, the whole list times
// times over. More than a few bytes go to the system as they lie, without
// being copied into one buffer first.
void out_texts(std::span<const std::string_view> texts, std::size_t times = 1);

// From now on every byte written to standard output is also appended to
// *copy, until out_capture_end. For replaying output that a pass would
// write again.
void out_capture_begin(std::string* copy);
void out_capture_end();

// Banner, usage and fatal messages on standard error, written at once.
void err_text(std::string_view text);

// Writes out what standard output holds.
void flush_console();
