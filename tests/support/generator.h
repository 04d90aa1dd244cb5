#pragma once
// Seeded download logs with known contents: ish files, logs that carry
// postings of them among menus and chatter, leftover temporary files, and a
// model of a salvaging run over them that tells which files come out whole.
// Built on the standard library alone, so that it stays an independent
// judge of the program: nothing here shares code with it.
//
// A round trip: write_corpus(c, dir); run the program in dir on
// gen_log_names(c); every file with gen_recovered_files(c)[i] must then be
// dir/gen_ish_file_name(...) holding gen_original_text(...). For a closer
// check, apply gen_simulate_run (generator_model.h, included at the end) to
// gen_initial_dir(c) with the same log names (or one run per log, in turn)
// and compare gen_dir_texts with the files the program left in dir.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// How a log ends its lines; mixed picks one of the three for every line.
enum class gen_line_end : unsigned char { crlf, lf, cr, mixed };

struct gen_options {
  // The ish files.
  std::size_t files = 4;  // ignored when target_bytes is set
  int min_parts = 1;      // 1 part: not split into parts
  int max_parts = 3;
  std::int32_t min_lines = 40;  // lines of a part, header included
  std::int32_t max_lines = 300;
  std::int32_t separator_every = 0;  // 0: chosen per file from 8 to 40
  double banner_prob = 0.5;          // a split file opens parts with banners
  double sjis_name_prob = 0.1;       // announced name in Shift JIS
  double directory_name_prob = 0.1;  // "SUB\NAME.LZH"
  double drive_name_prob = 0.05;     // "B:\NAME.LZH"
  double short_line_prob = 0.0;      // 78-byte data lines from 0xA1 or 0xA3

  // The logs.
  std::size_t logs = 3;
  std::uint64_t target_bytes = 0;  // 0: as many files as `files` asks
  double other_ratio = 0.3;        // bytes of other lines per ish line byte
  std::vector<gen_line_end> line_ends = {gen_line_end::crlf, gen_line_end::lf,
                                         gen_line_end::cr, gen_line_end::mixed};

  // Features and defects, each a probability.
  double ctrl_z_prob = 0.02;          // per line: Ctrl-Z bytes inside it
  double trailing_ctrl_z_prob = 0.3;  // per log: Ctrl-Z bytes after the end
  double inside_other_prob = 0.02;    // per ish line: other lines before it
  double long_other_prob = 0.01;      // per other line: beyond 254 bytes
  double repeat_prob = 0.2;    // per posting of a part: posted again whole
  double partial_prob = 0.2;   // per part: a capture from mid-part to mid-part
  double spread_prob = 0.2;    // per part: posting spread over two logs
  double lost_prob = 0.05;     // per posting: a run of lines missing
  double corrupt_prob = 0.05;  // per posting: one data line altered
  double missing_prob = 0.1;   // per file: a piece of one part never posted
  double unterminated_prob = 0.2;  // per log: its last line has no line end
  double see_below_prob = 0.0;     // per posting: "<<< see below" before it
  // Every posting that begins after line 1 of its part opens with the
  // part's header (gen_header_text), which the scanner counts as the line
  // before the posting's first: a fragment that names its file, whose
  // header trimming then cuts off as a head where that line is held too.
  bool posting_headers = false;
  // Share of all lines of a log that are chatter looking like template
  // lines: rulers of "-", "=" or "<", "<<< see below", ish lines quoted in
  // messages, separators of unannounced names in no template's shape. Each
  // takes the place of an other line, so the rest of the log stays as it
  // was; a chatter line with a leading word stands only where the next ish
  // line is a header, which sets the name anew, so the program makes the
  // same files of the log as without it.
  double chatter = 0.0;

  // Many small postings: postings of one to three separators' worth of
  // lines, at least this many over `logs` logs; 0 off.
  std::size_t small_postings = 0;
  // Leftover temporary files NAME.%NN beside the logs, each holding a
  // partial run of one part of a corpus file; at most 100 per file.
  std::size_t leftovers = 0;
  // Per part: its first lines, up to a separator, lie in a leftover, as a
  // run over older logs would have left them, and no log posts them; the
  // logs post the rest (in small postings, all but the first). The run that
  // finishes the file takes them from the leftover and deletes it.
  double start_in_leftover_prob = 0.0;
};

// The options with every defect off: whole parts posted once, every line
// present, parts opened by labelled headers rather than banners; only line
// ends, Ctrl-Z bytes and other lines vary.
gen_options gen_clean_options();

// gen_clean_options with few plain other lines, LF line ends and no Ctrl-Z:
// for hand-built cases.
gen_options gen_quiet_options();

// One ish file as the program must write it out.
struct gen_ish_file {
  std::string name;                      // announced name, "GAME12.LZH"
  std::uint64_t seed = 0;                // decides the data lines
  bool split = false;                    // posted in parts
  bool banner_first = false;             // parts open with a part banner
  std::int32_t separator_every = 16;     // separator every k-th line
  std::vector<std::int32_t> part_lines;  // total t of each part
  std::string comment;                   // header comment
  std::string header_rest;               // after the header's number
  double short_line_prob = 0.0;
};

struct gen_range {
  std::int32_t first = 0;  // inclusive, ish line numbers of the part
  std::int32_t last = 0;
};

// One capture of a run of one part's lines in a log.
struct gen_posting {
  std::size_t file = 0;
  int part = 0;                 // 0-based; 0 for a file not split
  gen_range lines;              // what was posted
  std::vector<gen_range> lost;  // lines of `lines` missing from the log
  std::int32_t corrupted = 0;   // line altered in this copy, 0 none
  std::uint32_t variant = 1;    // which alteration
  bool see_below = false;       // "<<< see below" stands right before
  bool spread = false;          // a piece of a posting split over two logs
  bool repeat = false;          // another copy of lines posted already
};

struct gen_log {
  std::string name;        // "L0001.LOG": search order = this order
  std::uint64_t seed = 0;  // decides other lines and line ends
  gen_line_end ends = gen_line_end::crlf;
  bool unterminated = false;  // last line has no line end
  bool trailing_ctrl_z = false;
  std::vector<gen_posting> postings;  // in log order
};

struct gen_leftover {
  std::string name;  // "GAME12.%00"
  std::size_t file = 0;
  int part = 0;
  gen_range lines;
};

struct gen_corpus {
  std::uint64_t seed = 0;
  gen_options options;
  std::vector<gen_ish_file> files;
  std::vector<gen_log> logs;
  std::vector<gen_leftover> leftovers;
};

// A corpus of quiet logs L0001.LOG, L0002.LOG, ... holding these postings
// of these files, in order.
gen_corpus gen_hand_corpus(std::vector<gen_ish_file> files,
                           std::vector<std::vector<gen_posting>> logs);

// The corpus of a seed; the same seed and options give the same corpus.
gen_corpus generate_corpus(std::uint64_t seed, const gen_options& options);

// A file with these parts (one entry: not split); line text from seed.
gen_ish_file gen_make_file(const std::string& name,
                           const std::vector<std::int32_t>& part_lines,
                           std::int32_t separator_every, bool banner_first,
                           std::uint64_t seed);

// Line n (1-based) of a part, without line end; variant 0 is the original,
// any other an altered copy of a data line that is still a data line.
std::string gen_line_text(const gen_ish_file& file, int part, std::int32_t n,
                          std::uint32_t variant = 0);

// The header of a part: plain for a file not split, labelled for a split
// one, also where the part opens with a banner. Line 1 where it is a header.
std::string gen_header_text(const gen_ish_file& file, int part);

// What NAME.ISH must hold: every line of every part, each ending in "\n".
std::string gen_original_text(const gen_ish_file& file);

// The base name by DOS rules (drive, "\" or "/" directories, Shift JIS
// second bytes never split), without extension.
std::string gen_dos_base_name(const std::string& announced);

// The name of the finished file: base name and ".ISH".
std::string gen_ish_file_name(const gen_ish_file& file);

// The log's bytes, exactly as written to disk (small corpora only).
std::string gen_log_bytes(const gen_corpus& corpus, std::size_t log);

// What a corpus amounts to on disk.
struct gen_write_stats {
  std::uint64_t bytes = 0;      // all bytes of the logs
  std::uint64_t ish_bytes = 0;  // bytes of ish lines, line ends included
  std::uint64_t postings = 0;
  std::uint64_t leftover_files = 0;
};

// Writes every log and leftover into dir (created if missing), streaming:
// memory does not grow with the corpus. Returns false when a write failed.
bool write_corpus(const gen_corpus& corpus, const std::string& dir,
                  gen_write_stats* stats = nullptr);

// Counts of the line ends and Ctrl-Z bytes of one log, for variety checks.
struct gen_log_stats {
  std::uint64_t crlf = 0, lf = 0, cr = 0, unterminated = 0;
  std::uint64_t ctrl_z = 0, other_lines = 0, ish_lines = 0;
};
gen_log_stats gen_count_log(const gen_corpus& corpus, std::size_t log);

// ---------------------------------------------------------------------------
// The logs as the program sees them. A file is held as the lines the
// program's line reader returns from it, each classified by how it was made.

enum class gen_kind : unsigned char {
  other,
  header,              // plain header, line 1 of a file not split
  labelled_header,     // "<<< NAME part i/m ( ..."
  banner,              // "=== <part i/m> [ N lines] ==="
  separator,           // "--- NAME (n/t) ---"
  labelled_separator,  // "--- NAME part i/m (n/t) ---"
  data,
};

// A header before a posting from mid-part is held as number 1 of its part
// with its header kind; its text is gen_header_text.
struct gen_line {
  gen_kind kind = gen_kind::other;
  bool see_word = false;      // other line with a word after "<<<
  std::int32_t file = -1;     // ish lines: index into gen_corpus::files
  std::int32_t part = 0;      // 0-based
  std::int32_t number = 0;    // ish line number within the part
  std::uint32_t variant = 0;  // 0 original
};

struct gen_vfile {
  std::vector<gen_line> lines;
};

// A directory: entry names in search order (ascending bytes).
using gen_dir = std::map<std::string, gen_vfile>;

// The lines the program sees in a log.
gen_vfile gen_log_file(const gen_corpus& corpus, std::size_t log);

// Their texts as the line reader returns them, without the newline.
std::vector<std::string> gen_log_texts(const gen_corpus& corpus,
                                       std::size_t log);

// The directory a run starts from: every log and every leftover.
gen_dir gen_initial_dir(const gen_corpus& corpus);

// The names of the logs in search order.
std::vector<std::string> gen_log_names(const gen_corpus& corpus);

// The model of a run over these files.
#include "support/generator_model.h"
