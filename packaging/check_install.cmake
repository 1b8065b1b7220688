# Runs the README's build and install commands as a newcomer does, in the
# order the README gives them, in a fresh copy of the sources: the files git
# tracks in SRC, copied to WORK/clone, with nothing built. The prefix the
# README installs into (~/.local) becomes WORK/prefix. Then checks that the
# prefix holds the programs (PROGRAMS, joined by "|"), their manual pages
# and the package's documents, and that the installed TRNCUT1 runs. Exits
# with 77 (skipped) where SRC is not a git checkout.
cmake_policy(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/fresh_copy.cmake)

# The commands, as the README shows them in its code blocks.
file(STRINGS ${SRC}/README.md readme)
set(commands "")
foreach(line IN LISTS readme)
  # Each test on its own: a failed match clears CMAKE_MATCH_1.
  if(line MATCHES "^ *(cmake --workflow --preset samples)$")
    list(APPEND commands "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^ *(cmake --install build/release .*)$")
    list(APPEND commands "${CMAKE_MATCH_1}")
  endif()
endforeach()
# The README shows the samples command in more than one place.
list(REMOVE_DUPLICATES commands)
list(LENGTH commands count)
if(count LESS 2)
  message(FATAL_ERROR "README.md gives no samples and install commands: "
                      "${commands}")
endif()
set(prefix ${WORK}/prefix)
foreach(command IN LISTS commands)
  string(REPLACE "~/.local" "${prefix}" command "${command}")
  message("$ ${command}")
  separate_arguments(words UNIX_COMMAND "${command}")
  list(POP_FRONT words program)
  # The surrounding build's make must not hand its job slots on.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=MAKEFLAGS
      --unset=MFLAGS --unset=MAKELEVEL ${CMAKE_COMMAND} ${words}
    WORKING_DIRECTORY ${clone} RESULT_VARIABLE rc
    OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "'${command}' failed (status ${rc}):\n${out}")
  endif()
endforeach()

set(expected "")
string(REPLACE "|" ";" PROGRAMS "${PROGRAMS}")
foreach(program ${PROGRAMS})
  list(APPEND expected bin/${program} share/man/man1/${program}.1.gz)
endforeach()
list(APPEND expected share/doc/${PACKAGE}/copyright
     share/doc/${PACKAGE}/changelog.gz)
list(SORT expected)
file(GLOB_RECURSE found RELATIVE ${prefix} ${prefix}/*)
list(SORT found)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "the prefix holds\n  ${found}\nnot\n  ${expected}")
endif()
execute_process(COMMAND ${prefix}/bin/TRNCUT1 --version
  RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "TRNCUT1 (${PACKAGE}) ${VERSION}\n")
  message(FATAL_ERROR "the installed TRNCUT1 --version (status ${rc}): ${out}")
endif()
