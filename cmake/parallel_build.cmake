# Builds TARGETS (joined by "|") in the build tree BIN with as many jobs as
# CMAKE_BUILD_PARALLEL_LEVEL says, or one for each of the machine's cores
# when it is not set. The build presets build through this, as a preset can
# give only a fixed number of jobs, which would also override the variable.
cmake_minimum_required(VERSION 3.25)
foreach(var BIN TARGETS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()
string(REPLACE "|" ";" TARGETS "${TARGETS}")
include(${CMAKE_CURRENT_LIST_DIR}/parallel_level.cmake)
parallel_level(jobs CMAKE_BUILD_PARALLEL_LEVEL)
execute_process(
  COMMAND ${CMAKE_COMMAND} --build ${BIN} --parallel ${jobs} --target ${TARGETS}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the build of ${TARGETS} failed (${rc})")
endif()
