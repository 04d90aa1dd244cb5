#pragma once
void init_text_convert();
bool console_is_utf8();
