#include "driver/console_text.h"

#include <string>

#include "platform/console.h"
#include "platform/exit.h"

void print_banner() { err_text(k_banner); }

void usage(const char* text) {
  if (text == nullptr) print_banner();
  err_text(k_usage_line);
  if (text != nullptr) {
    err_text(std::string(text) + "\n");
  } else {
    err_text(k_usage_help);
  }
  flush_console();
  velkor_exit(1);
}
