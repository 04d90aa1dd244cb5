#include <gtest/gtest.h>

#include <string>

#include "platform/fault.h"
#include "platform/output_file.h"
#include "support/temp_dir.h"

// write_output_line must leave the same bytes and write them out at the
// same points as write_output of the line and then of its newline.

namespace {

using output_line_test = temp_dir_test;

// Writes lines of the given size until the buffer has been written out a
// few times; returns how many writes reached the system.
enum class way { apart, at_once, padded };

long write_lines(const char* path, std::size_t size, way how) {
  // Room to be read past the line, as the padded way may.
  std::string line(size + k_padded_line, 'L');
  line.resize(size);
  remove_file(path);
  output_file out;
  EXPECT_TRUE(create_output(&out, path));
  reset_faults();
  for (std::size_t done = 0; done < 3 * k_output_buffer_size;
       done += size + 1) {
    if (how == way::at_once) {
      EXPECT_TRUE(write_output_line(&out, line.data(), line.size()));
    } else if (how == way::padded) {
      EXPECT_TRUE(write_output_line_padded(&out, line.data(), line.size()));
    } else {
      EXPECT_TRUE(write_output(&out, line.data(), line.size()));
      EXPECT_TRUE(write_output(&out, "\n", 1));
    }
  }
  const long writes = fault_calls(fault_op::write);
  EXPECT_TRUE(close_output(&out));
  reset_faults();
  return writes;
}

TEST_F(output_line_test, same_bytes_written_out_at_the_same_points) {
  // Sizes that put the buffer's end before, on and after each line end.
  for (std::size_t size : {0u, 1u, 15u, 16u, 78u, 79u, 80u, 253u, 4095u, 65534u,
                           65535u, 65536u, 70000u}) {
    SCOPED_TRACE(size);
    const long apart = write_lines("apart", size, way::apart);
    const long together = write_lines("together", size, way::at_once);
    const long padded = write_lines("padded", size, way::padded);
    EXPECT_EQ(together, apart);
    EXPECT_EQ(padded, apart);
    EXPECT_EQ(read_file("together"), read_file("apart"));
    EXPECT_EQ(read_file("padded"), read_file("apart"));
  }
}

}  // namespace
