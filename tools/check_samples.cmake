# Regenerates the sample archives into WORK and compares them with SAMPLES.
# GENERATOR runs through EMULATOR (its words joined by "|") when that is set.
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${EMULATOR} ${GENERATOR} ${WORK} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "make_samples failed: ${rc}")
endif()
foreach(name DATA.PAK VOICE.DAT)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
    ${WORK}/${name} ${SAMPLES}/${name} RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "samples/${name} differs from what make_samples writes")
  endif()
endforeach()
