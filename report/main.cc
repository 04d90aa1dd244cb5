/*
 * Hands the command line to report_main and exits with its status.
 */
#include "report/report_main.h"

int main(int argc, char** argv) { return report_main(argc, argv); }
