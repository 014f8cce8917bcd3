# Cross-builds the Windows x64 program on Debian with MinGW-w64 (g++-mingw-w64-x86-64-posix).
# The -posix compilers are named on purpose: the win32-threads ones lack std::thread and
# std::mutex, which GoogleTest needs.
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_SYSTEM_VERSION 6.1)  # Windows 7

set(K2F_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${K2F_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${K2F_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${K2F_MINGW_PREFIX}-windres)
set(CMAKE_AR ${K2F_MINGW_PREFIX}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${K2F_MINGW_PREFIX}-gcc-ranlib-posix CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${K2F_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The wide Win32 API throughout, nothing from the rarely used headers, no min/max macros,
# and nothing newer than Windows 7 (0x0601).
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601 WINVER=0x0601)

# One self-contained program: libstdc++, libgcc and winpthread linked in, so nothing but
# the DLLs of Windows itself has to stand beside the .exe.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# ctest runs the test programs under Wine. Debian's wine64 keeps its loader off PATH;
# scripts/test-windows.sh sets up the prefix and the wineserver they share.
find_program(K2F_WINE NAMES wine64 wine PATHS /usr/lib/wine /usr/lib64/wine NO_DEFAULT_PATH)
find_program(K2F_WINE NAMES wine64 wine)
if(K2F_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${K2F_WINE})
endif()
