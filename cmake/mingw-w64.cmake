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
  set(wine_quiet WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= DISPLAY=)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env
      WINEPREFIX=${wine_prefix} ${wine_quiet} LC_ALL=C.UTF-8 ${WINE})
  # Wine takes its ANSI code page from the locale, so a Japanese one makes
  # it 932, the code page of the systems the archives come from; the locale
  # is made from its source (Debian's package locales) into the build, and
  # the run gets a prefix of its own, as wine keeps locale settings there.
  set(locale_dir ${CMAKE_BINARY_DIR}/locale)
  set(wine_prefix_932 ${CMAKE_BINARY_DIR}/wine-932)
  set(DIVIDER_EMULATOR_CP932 ${CMAKE_COMMAND} -E env
      WINEPREFIX=${wine_prefix_932} ${wine_quiet} LOCPATH=${locale_dir}
      LC_ALL=ja_JP.UTF-8 ${WINE})
  # Runs wine once through `ARGN`, the emulator of `prefix`, to set it up.
  function(divider_make_wine_prefix prefix)
    if(NOT EXISTS ${prefix}/system.reg)
      message(STATUS "Making the wine prefix ${prefix}")
      execute_process(COMMAND ${ARGN} wineboot -i OUTPUT_QUIET ERROR_QUIET)
    endif()
  endfunction()
  get_property(in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
  if(NOT in_try_compile)
    if(NOT EXISTS ${locale_dir}/ja_JP.UTF-8/LC_CTYPE)
      file(MAKE_DIRECTORY ${locale_dir})
      execute_process(
        COMMAND localedef -i ja_JP -f UTF-8 ${locale_dir}/ja_JP.UTF-8
        RESULT_VARIABLE localedef_status OUTPUT_QUIET ERROR_QUIET)
      if(NOT localedef_status EQUAL 0)
        message(FATAL_ERROR "localedef cannot make the ja_JP.UTF-8 locale "
                "that the tests in code page 932 run in: install locales")
      endif()
    endif()
    divider_make_wine_prefix(${wine_prefix} ${CMAKE_CROSSCOMPILING_EMULATOR})
    divider_make_wine_prefix(${wine_prefix_932} ${DIVIDER_EMULATOR_CP932})
  endif()
endif()
