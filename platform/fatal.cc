#include "platform/fatal.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/exit.h"

namespace {

const char* reader_program = nullptr;

// The reader's line for message: the file and why, or the message itself
// without its newlines and in lower case where no file is named.
[[noreturn]] void fatal_as_reader(const char* message, std::string_view path,
                                  int error) {
  std::string text = reader_program;
  text += ": ";
  if (message == k_msg_out_of_memory) {
    text += "out of memory";
  } else {
    text.append(path);
    text += ": ";
    if (message == k_msg_file_not_found) error = ENOENT;
    text += error != 0 ? std::strerror(error) : "cannot be read";
  }
  text += '\n';
  flush_console();
  err_text(text);
  velkor_exit(2);
}

}  // namespace

void end_fatal_as_reader(const char* program) { reader_program = program; }

std::string fatal_text(const char* message, std::string_view path) {
  std::string text = message;
  const std::size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, path);
  return text;
}

void fatal(const char* message, std::string_view path) {
  const int error = errno;
  if (reader_program != nullptr) fatal_as_reader(message, path, error);
  const std::string text = fatal_text(message, path);
  flush_console();
  err_text(text);
  velkor_exit(1);
}
