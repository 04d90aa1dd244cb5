/*
 * Hands the command line to velkor_main and returns its status.
 */
#include "driver/run.h"

int main(int argc, char** argv) { return velkor_main(argc, argv); }
