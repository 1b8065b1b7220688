# The Windows .zip, the one file to hand a Windows user: a folder holding
# each program below, its manual page as plain text (PROGRAM.txt, from
# man/PROGRAM.1 of the build tree) and README-Windows.txt as README.txt, the
# texts in UTF-8 with a byte order mark and Windows line ends: every program
# a format declares (cmake/format_programs.cmake). The test of the .zip
# checks that it holds exactly these files.
get_programs(zip_programs)

find_program(GROFF groff REQUIRED)
set(text_script ${CMAKE_CURRENT_SOURCE_DIR}/windows_text.cmake)
set(readme ${CMAKE_CURRENT_BINARY_DIR}/README.txt)
add_custom_command(OUTPUT ${readme}
  COMMAND ${CMAKE_COMMAND} -DFROM=${CMAKE_CURRENT_SOURCE_DIR}/README-Windows.txt
    -DTO=${readme} -P ${text_script}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/README-Windows.txt ${text_script}
  VERBATIM)
set(zip_texts ${readme})
foreach(program ${zip_programs})
  set(page ${PROJECT_BINARY_DIR}/man/${program}.1)
  set(text ${CMAKE_CURRENT_BINARY_DIR}/${program}.txt)
  add_custom_command(OUTPUT ${text}
    COMMAND ${CMAKE_COMMAND} -DFROM=${page} -DTO=${text} -DGROFF=${GROFF}
      -P ${text_script}
    DEPENDS ${page} ${text_script}
    VERBATIM)
  list(APPEND zip_texts ${text})
endforeach()
add_custom_target(zip_texts ALL DEPENDS ${zip_texts})
install(FILES ${zip_texts} DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_FILE_NAME
    ${DIVIDER_PACKAGE_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME})
set(zip_top ${CPACK_PACKAGE_FILE_NAME})
set(DIVIDER_ZIP ${CMAKE_BINARY_DIR}/${zip_top}.zip)
include(CPack)

# Run after `cpack` (the windows workflow does both): the .zip holds exactly
# the files above, its texts have Windows line ends, and its programs run.
if(BUILD_TESTING AND DIVIDER_PACKAGE_TESTS)
  # A test's argument cannot hold a list: the words travel joined by "|".
  string(REPLACE ";" "|" programs "${zip_programs}")
  string(REPLACE ";" "|" emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
  add_test(NAME windows_zip
    COMMAND ${CMAKE_COMMAND} -DZIP=${DIVIDER_ZIP} -DTOP=${zip_top}
      "-DPROGRAMS=${programs}" "-DEMULATOR=${emulator}"
      -DWORK=${CMAKE_CURRENT_BINARY_DIR}/zip-check
      -P ${CMAKE_CURRENT_SOURCE_DIR}/check_zip.cmake)
  set_tests_properties(windows_zip PROPERTIES LABELS package)
endif()
