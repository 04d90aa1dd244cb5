#pragma once
// The way the passes over lines go, chosen once for the processor: the
// one chooser of the scan layer. The phases never ask it; their entries
// (scan/line_runs.h) and the passes of the scan layer do. Tests force a
// way to run the same case in each.

enum class scan_way : unsigned char {
  // Byte by byte, or 8 bytes to a word: the build with VELKOR_PORTABLE_SCAN,
  // or one for a processor without SSE2.
  portable,
  // 16 bytes at a time, line by line: every x86-64 processor.
  sse2,
  // 32 bytes at a time (AVX2), with the wide ways: whole blocks of other
  // lines and runs of ish lines in one loop.
  avx2,
};

// The way that goes line by line in this build: sse2 where SSE2 is built,
// else portable. The build holds it and every processor it runs on has it.
scan_way plain_scan_way();

// Whether the build holds way and the processor can run it.
bool scan_way_available(scan_way way);

// 0 before the choice; else 1 + the way taken. Kept in one byte that the
// inline test below reads.
inline unsigned char scan_way_state = 0;

// Makes the choice that chosen_scan_way tells: the fastest way available.
void choose_scan_way();

// The way the passes take. Inline: asked for every run of lines.
inline scan_way chosen_scan_way() {
  if (scan_way_state == 0) choose_scan_way();
  return static_cast<scan_way>(scan_way_state - 1);
}

// Makes the passes take way from now on, when it is available; returns
// whether it is. For tests.
bool force_scan_way(scan_way way);

// Lets the next pass choose by the processor again, as at the start.
void unforce_scan_way();
