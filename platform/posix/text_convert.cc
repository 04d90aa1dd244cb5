#include "platform/text_convert.h"
void init_text_convert() {}
bool console_is_utf8() { return true; }
