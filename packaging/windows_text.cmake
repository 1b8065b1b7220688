# Writes the text file FROM to TO with Windows line ends. With GROFF set, FROM
# is a manual page and TO its rendering as plain ASCII text, without the
# overstrikes or escape sequences that make bold and underline on a
# terminal, so that any Windows editor shows it as it is.
foreach(var FROM TO)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()
if(DEFINED GROFF)
  execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou -ww ${FROM}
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
file(WRITE ${TO} "${text}")
