# One interface target carries the warning and sanitizer flags for all our code.
add_library(velkor_warnings INTERFACE)
if(MSVC)
  target_compile_options(velkor_warnings INTERFACE /W4 /WX)
else()
  target_compile_options(velkor_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Werror)
endif()
if(VELKOR_SANITIZE)
  target_compile_options(velkor_warnings INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(velkor_warnings INTERFACE -fsanitize=address,undefined)
endif()
