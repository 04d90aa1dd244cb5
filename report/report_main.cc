#include "report/report_main.h"

int report_main(int, char**) { return 0; }
