#pragma once
// The program's fatal messages, each beginning and ending with a newline.

#include <string>
#include <string_view>

inline constexpr const char* k_msg_file_not_found = "\nFile not found (%s)\n";
inline constexpr const char* k_msg_cant_open_input =
    "\nCan't open input file (%s)\n";
inline constexpr const char* k_msg_out_of_memory = "\nOut of memory\n";
inline constexpr const char* k_msg_no_temp_name =
    "\nCan't create temporary file\n";
inline constexpr const char* k_msg_cant_create_temp =
    "\nCan't create temporary file (%s)\n";
inline constexpr const char* k_msg_cant_write = "\nCan't write file (%s)\n";

// From now on fatal() ends the process as a reading tool does: a line
// "program: PATH: reason" (the system's reason for the last failure) on
// standard error and status 2, instead of the message and status 1. A null
// program puts back the message and status 1.
void end_fatal_as_reader(const char* program);

// message with path in place of its "%s": the text fatal() writes.
std::string fatal_text(const char* message, std::string_view path = {});

// Writes message to standard error, with path replacing its "%s", flushes
// standard output and ends the program with status 1.
[[noreturn]] void fatal(const char* message, std::string_view path = {});
