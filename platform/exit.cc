#include "platform/exit.h"

#include <cstdlib>

extern "C" void velkor_exit(int status) { std::exit(status); }
