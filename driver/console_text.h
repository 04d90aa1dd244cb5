#pragma once
// The driver's fixed console texts.

inline constexpr const char* k_banner =
    "VELKOR Ver.1.04 salvages ish files from download logs\n";
inline constexpr const char* k_usage_line =
    "Usage:VELKOR <in_file>[.log] [<in_file>] ...\n";
inline constexpr const char* k_usage_help = "\tin_file\tDownload log file\n";

// Writes the banner line to standard error.
void print_banner();

// Writes the usage text (the banner first when text is null, else the error
// text) to standard error and ends the program with status 1.
[[noreturn]] void usage(const char* text);
