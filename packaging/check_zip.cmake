# Unpacks the Windows .zip ZIP into WORK and checks it: one folder TOP holding
# exactly README.txt and, for each of PROGRAMS (joined by "|"), PROGRAM.exe and
# PROGRAM.txt; every text with Windows line ends and nothing but text in it;
# and each program, run through EMULATOR (its words joined by "|"), prints
# its help, which names its manual page.
string(REPLACE "|" ";" PROGRAMS "${PROGRAMS}")
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
if(NOT EXISTS ${ZIP})
  message(FATAL_ERROR "${ZIP} is missing: run cpack first")
endif()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${ZIP}
  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${ZIP}")
endif()

set(expected ${TOP}/README.txt)
foreach(program ${PROGRAMS})
  list(APPEND expected ${TOP}/${program}.exe ${TOP}/${program}.txt)
endforeach()
list(SORT expected)
file(GLOB_RECURSE found RELATIVE ${WORK} ${WORK}/*)
list(SORT found)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "the .zip holds\n  ${found}\nnot\n  ${expected}")
endif()

# Read as hexadecimal bytes, since file(READ) drops the CR of a CR LF.
file(GLOB texts ${WORK}/${TOP}/*.txt)
foreach(text ${texts})
  file(READ ${text} hex HEX)
  string(REGEX REPLACE "(..)" " \\1" bytes "${hex}")
  string(REPLACE " 0d 0a" "" bytes "${bytes} ")
  # A lone CR or LF, a backspace (overstrike) or an escape (terminal colour).
  if(bytes MATCHES " (0d|0a|08|1b) ")
    message(FATAL_ERROR "${text} holds a lone line end or a terminal control")
  endif()
endforeach()

foreach(program ${PROGRAMS})
  execute_process(COMMAND ${EMULATOR} ${WORK}/${TOP}/${program}.exe --help
    WORKING_DIRECTORY ${WORK}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "${program}\\.txt, beside the program")
    message(FATAL_ERROR "${program}.exe --help (status ${rc}) printed:\n${out}")
  endif()
endforeach()
