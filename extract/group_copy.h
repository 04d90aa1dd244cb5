#pragma once
// Copies one group's fragments into its file, the failure returned for the
// caller to report.

#include <cstdint>

#include "analysis/fragment.h"
#include "platform/input_file.h"
#include "platform/output_file.h"

// How a group's copy ended.
enum class group_copy { copied, cant_open, cant_write };

struct group_copy_result {
  group_copy how = group_copy::copied;
  const char* path = nullptr;  // the input that could not be opened
};

// Copies every fragment of the group into out, in ring order: the run from
// first when the groups stand together, else those of the whole ring. Stops
// at the first failure, with the calls made up to it that the copy makes.
// Sets *carries_leftover when lines of a leftover went in. The separator
// marks are written, or added to *dots when dots is not null.
group_copy_result copy_group(input_cache* inputs, output_file* out,
                             const fragment* first, bool together,
                             bool* carries_leftover, std::int64_t* dots);

// Puts on stable storage the file that carries lines of a leftover, where
// that is needed before the clean-up deletes the leftover. False when it
// failed.
bool sync_for_cleanup(output_file* out, bool carries_leftover);
