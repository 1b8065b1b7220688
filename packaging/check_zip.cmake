# Unpacks the Windows .zip ZIP into WORK and checks it: one folder TOP holding
# exactly README.txt and, for each of PROGRAMS (joined by "|"), PROGRAM.exe and
# PROGRAM.txt; every text in UTF-8 with a byte order mark and Windows line
# ends, and nothing but text in it; the Japanese name in TRNCUT1.txt; the
# manuals and README.txt in Windows terms, no word hyphenated; and each
# program, run through EMULATOR (its words joined by "|"), prints its help,
# which names its manual page and speaks of Windows.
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
  # UTF-8 with the byte order mark that Notepad needs to read it so.
  if(NOT hex MATCHES "^efbbbf")
    message(FATAL_ERROR "${text} does not start with a UTF-8 byte order mark")
  endif()
endforeach()
# The manuals keep Japanese names as Japanese: U+30BD (katakana so) in
# UTF-8, not the reading that stands in for it in ASCII.
file(READ ${WORK}/${TOP}/TRNCUT1.txt hex HEX)
if(NOT hex MATCHES "e382bd2e42494e")
  message(FATAL_ERROR "TRNCUT1.txt does not name the file katakana so .BIN in Japanese")
endif()
# The manuals and README.txt speak of Windows: the commands and terms of
# cmd, not of a POSIX shell, its wildcards (which no Windows program gets
# expanded), paths, inode numbers, FUSE drivers or the call a message names
# there; and no word in the manuals is broken across lines by a hyphen
# (U+2010, which groff sets there), which would be copied with the word.
foreach(text ${texts})
  get_filename_component(name ${text} NAME)
  file(READ ${text} words)
  foreach(posix "mkdir -p" "$ echo" "echo $?" "chmod" "umask" "SIGINT"
          "SIGHUP" "/dev/null" "nohup" "./" "inode" "FUSE" "shell pattern"
          "glob" "the second is ignored: TRNCUT1 *" "man TRN" ": call: ")
    string(FIND "${words}" "${posix}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${name} speaks of POSIX: ${posix}")
    endif()
  endforeach()
endforeach()
foreach(program ${PROGRAMS})
  file(READ ${WORK}/${TOP}/${program}.txt manual)
  string(FIND "${manual}" "echo %ERRORLEVEL%" status_line)
  if(status_line EQUAL -1)
    message(FATAL_ERROR "${program}.txt does not show the status as cmd does")
  endif()
  file(READ ${WORK}/${TOP}/${program}.txt hex HEX)
  if(hex MATCHES "e280900d0a")
    message(FATAL_ERROR "${program}.txt breaks a word across lines")
  endif()
endforeach()
# The README for Windows users, not the developers' one.
file(READ ${WORK}/${TOP}/README.txt readme)
string(FIND "${readme}" "TRNCUT1 game.pak out\\" divide_line)
if(divide_line EQUAL -1 OR readme MATCHES "apt-get")
  message(FATAL_ERROR "README.txt is not the README for Windows users")
endif()

foreach(program ${PROGRAMS})
  execute_process(COMMAND ${EMULATOR} ${WORK}/${TOP}/${program}.exe --help
    WORKING_DIRECTORY ${WORK}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out)
  # In Windows terms too: a folder ends in \, and there is no man.
  if(NOT rc EQUAL 0 OR NOT out MATCHES "${program}\\.txt, beside the program"
     OR out MATCHES "man ${program}|out/ ")
    message(FATAL_ERROR "${program}.exe --help (status ${rc}) printed:\n${out}")
  endif()
endforeach()
