# One interface target carries the warning and sanitizer flags for all our code.
add_library(velkor_warnings INTERFACE)
if(MSVC)
  target_compile_options(velkor_warnings INTERFACE /W4 /WX)
else()
  target_compile_options(velkor_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Werror)
  # GCC 12 reports std::string assignments as overlapping copies at -O2
  # (a known false positive of its -Wrestrict).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(velkor_warnings INTERFACE -Wno-restrict)
  endif()
endif()
if(VELKOR_SANITIZE)
  # Our code has no virtual functions: the vptr check only ever looks at the
  # C++ runtime's own thread state, and with no descriptor left to the
  # process it takes that for an object of the wrong type.
  target_compile_options(velkor_warnings INTERFACE
    -fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=all
    -fno-omit-frame-pointer)
  target_link_options(velkor_warnings INTERFACE -fsanitize=address,undefined
    -fno-sanitize=vptr)
endif()
if(VELKOR_SANITIZE_THREAD)
  target_compile_options(velkor_warnings INTERFACE
    -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(velkor_warnings INTERFACE -fsanitize=thread)
endif()
