# Cross-compiles a native 64-bit Windows velkor.exe with Debian's mingw-w64.
# The -posix variant of the compiler brings the C++ threads and locks of
# winpthreads; everything is linked in, so the .exe needs no DLL of its own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(velkor_mingw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${velkor_mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${velkor_mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${velkor_mingw_triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${velkor_mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Lets try_run and the tests start .exe files through wine.
find_program(VELKOR_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(VELKOR_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VELKOR_WINE64})
endif()
