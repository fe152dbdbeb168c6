# Cross-build for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64):
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# Builds the library, both cores and ertkit.exe (no Qt, no tests: those run
# on Linux and drive ertkit.exe under Wine).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ERT_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ERT_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ERT_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ERT_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ERT_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One .exe that runs alone: the C and C++ runtimes linked in, and zlib's
# static library rather than its import library (zlib1.dll is no system DLL).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(ZLIB_USE_STATIC_LIBS ON)
# A release .exe carries no symbols (a third of its size).
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
