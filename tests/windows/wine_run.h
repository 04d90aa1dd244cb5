#pragma once
// Runs velkor.exe and velkor-report.exe under wine64 in scratch directories
// on the wine prefix's drive C, and reads back what they left there.

#include <map>
#include <string>
#include <string_view>
#include <vector>

struct run_result {
  int status = -1;  // exit status; -1 when it did not exit normally
  std::string out;  // standard output
  std::string err;  // standard error
};

// Windows line ends, as the C runtime's text mode writes them.
std::string crlf(std::string_view text);

// n progress marks ".".
std::string dots(int n);

// All bytes of a file; empty when it cannot be read.
std::string read_file(const std::string& path);

inline const std::string k_banner =
    crlf("VELKOR Ver.1.04 salvages ish files from download logs\n");
inline const std::string k_usage =
    crlf("Usage:VELKOR <in_file>[.log] [<in_file>] ...\n");
inline const std::string k_help =
    k_banner + k_usage + crlf("\tin_file\tDownload log file\n");
inline const std::string k_not_found = k_usage + crlf("Input file not found\n");
inline const std::string k_nothing_new =
    crlf("Scan\nAnalyze\nNo new ish file\n");

// Text with every "{C}" replaced by win_dir, as the scratch directories use it.
std::string expand_win_dir(std::string text, const std::string& win_dir);

// True when the build made the ja_JP.UTF-8 locale that run() can be given.
bool have_japanese_locale();

// A fresh directory on the prefix's drive C, removed afterwards; kept, with
// a note of where, when the test failed.
struct scratch {
  std::string base;     // the directory of all scratch directories
  std::string dir;      // as the host names it
  std::string win_dir;  // as velkor.exe names it: C:\velkor-tests\NAME

  scratch();
  ~scratch();
  scratch(const scratch&) = delete;
  scratch& operator=(const scratch&) = delete;

  // Writes a file (name relative to dir, "/" between directories).
  void file(const std::string& name, const std::string& text = "hello\n");
  // Makes a directory.
  void subdir(const std::string& name);
  // Makes an entry that the directory search lists as a file but that no
  // one can open: a socket of the host.
  void unopenable(const std::string& name);
  // Deletes a file.
  void remove(const std::string& name);
  // Every regular file below dir by its relative path ("SUB/A.LOG").
  std::map<std::string, std::string> files() const;
  // Runs wine64 velkor.exe args here, without a display, standard input
  // empty, both outputs in files (not terminals). "{C}" in an argument
  // stands for win_dir. locale, when given, is the host locale wine takes
  // the system's code page from.
  run_result run(const std::vector<std::string>& args,
                 const char* locale = nullptr) const;
  // Runs wine64 velkor-report.exe args here, as run does velkor.exe.
  run_result run_report(const std::vector<std::string>& args,
                        const char* locale = nullptr) const;
  // Runs wine64 exe args, tried again while it did not start.
  run_result run_exe(const char* exe, const std::vector<std::string>& args,
                     const char* locale) const;
  // One try of run_exe.
  run_result run_once(const char* exe, const std::vector<std::string>& args,
                      const char* locale) const;
};
