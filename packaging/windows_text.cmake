# Writes the text file FROM to TO as UTF-8 with a byte order mark and Windows
# line ends: Notepad takes a file without the mark for the ANSI code page,
# which would show the Japanese names as other characters. With GROFF set,
# FROM is a manual page and TO its Windows text (the page's own words for
# Windows, no word hyphenated) as UTF-8, without the overstrikes or escape
# sequences that make bold and underline on a terminal, so that any Windows
# editor shows it as it is.
foreach(var FROM TO)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()
if(DEFINED GROFF)
  # -rW=1 selects the page's Windows text; -rHY=0 breaks no word across
  # lines, which a hyphen would leave in the text to copy.
  execute_process(COMMAND ${GROFF} -man -rW=1 -rHY=0 -Tutf8 -P-cbou -ww ${FROM}
    RESULT_VARIABLE rc
    OUTPUT_VARIABLE text
    ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
    message(FATAL_ERROR "groff on ${FROM} (status ${rc}):\n${err}")
  endif()
else()
  file(READ ${FROM} text)
endif()
string(REPLACE "\n" "\r\n" text "${text}")
string(ASCII 239 187 191 bom)
file(WRITE ${TO} "${bom}${text}")
