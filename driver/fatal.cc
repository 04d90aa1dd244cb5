/*
 * Substitutes path for the first "%s" only, then flushes pending output ahead of the message and
 * exits.
 */
#include "driver/fatal.h"

#include <cstdlib>
#include <string>

#include "platform/console.h"

void fatal(const char* message, std::string_view path) {
  std::string text = message;
  std::size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, path);
  flush_console();
  err_text(text);
  std::exit(1);
}
