#include "scan/scan_way.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "scan/lanes.h"
#include "scan/lanes_wide.h"

namespace {

// Whether the processor has AVX2 and the bit instructions that the wide
// ways are built with (scan/lanes_wide.h).
bool processor_runs_wide_ways() {
#if defined(VELKOR_WIDE_PASS)
  __builtin_cpu_init();
  // Not every compiler can ask for lzcnt by name; the processor tells.
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  const bool lzcnt = __get_cpuid(0x80000001u, &eax, &ebx, &ecx, &edx) != 0 &&
                     (ecx & bit_LZCNT) != 0;
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
         __builtin_cpu_supports("bmi") && lzcnt;
#else
  return false;
#endif
}

unsigned char state_of(scan_way way) {
  return static_cast<unsigned char>(static_cast<unsigned char>(way) + 1);
}

}  // namespace

scan_way plain_scan_way() {
#if defined(VELKOR_SCAN_SSE2)
  return scan_way::sse2;
#else
  return scan_way::portable;
#endif
}

bool scan_way_available(scan_way way) {
  if (way == plain_scan_way()) return true;
  return way == scan_way::avx2 && processor_runs_wide_ways();
}

void choose_scan_way() {
  scan_way_state = state_of(
      scan_way_available(scan_way::avx2) ? scan_way::avx2 : plain_scan_way());
}

bool force_scan_way(scan_way way) {
  if (!scan_way_available(way)) return false;
  scan_way_state = state_of(way);
  return true;
}

void unforce_scan_way() { scan_way_state = 0; }
