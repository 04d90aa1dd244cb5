#pragma once
#include <string>
#include <string_view>
std::string readable_name(std::string_view bytes, bool for_console);
std::string readable_path(std::string_view bytes);
void append_json_text(std::string* out, std::string_view utf8);
void append_json_path(std::string* out, std::string_view bytes);
std::string hex_bytes(std::string_view bytes);
