# Cross-builds the Windows programs with Debian's mingw-w64 and runs what the
# build and the tests start (test discovery, the tests, the programs) under
# wine, in a wine prefix of the build's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
# The POSIX-threads flavour: its libstdc++ has all of the C++20 library the
# tests use.
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
# GoogleTest's project enables C as well.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C++ runtime goes into each .exe, so the programs need no DLL beyond
# those of Windows itself.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

find_program(WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(WINE)
  # Quiet and without dialogs: no debug channels, no offer to install Mono or
  # Gecko, no display. C.UTF-8, which every Debian host has, lets wine give
  # files any Unicode name and makes the ANSI code page 1252.
  set(wine_prefix ${CMAKE_BINARY_DIR}/wine)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env
      WINEPREFIX=${wine_prefix} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
      LC_ALL=C.UTF-8 DISPLAY= ${WINE})
  get_property(in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
  if(NOT in_try_compile AND NOT EXISTS ${wine_prefix}/system.reg)
    message(STATUS "Making the wine prefix ${wine_prefix}")
    execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot -i
                    OUTPUT_QUIET ERROR_QUIET)
  endif()
endif()
