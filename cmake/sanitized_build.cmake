# Configures, builds and tests the project once more in BIN with the C++
# compiler CXX, under AddressSanitizer and UndefinedBehaviorSanitizer, with
# warnings as errors. Run as a test of the main build. STEPS, joined by "|",
# picks some of configure, build and test (all three by default): the
# target sanitized_builds runs the first two, where their progress shows.
cmake_minimum_required(VERSION 3.25)  # IN_LIST
foreach(var SRC BIN CXX)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()
if(NOT DEFINED STEPS)
  set(STEPS "configure|build|test")
endif()
string(REPLACE "|" ";" STEPS "${STEPS}")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}")
  endif()
endfunction()

# As the main build and its tests are throttled: by CMAKE_BUILD_PARALLEL_LEVEL
# and CTEST_PARALLEL_LEVEL, every core when they are unset.
include(${CMAKE_CURRENT_LIST_DIR}/parallel_level.cmake)
parallel_level(build_jobs CMAKE_BUILD_PARALLEL_LEVEL)
parallel_level(test_jobs CTEST_PARALLEL_LEVEL)
if(configure IN_LIST STEPS)
  message(STATUS "Sanitized rebuild with ${CXX} in ${BIN}")
  run(${CMAKE_COMMAND} -S ${SRC} -B ${BIN} -G "Unix Makefiles"
      -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Debug
      -DBUILD_TESTING=ON -DDIVIDER_WERROR=ON -DDIVIDER_SANITIZE=ON
      -DDIVIDER_SANITIZED_BUILDS=OFF)
endif()
if(build IN_LIST STEPS)
  run(${CMAKE_COMMAND} --build ${BIN} --parallel ${build_jobs})
endif()
if(test IN_LIST STEPS)
  run(${CMAKE_CTEST_COMMAND} --test-dir ${BIN} --output-on-failure
      --no-tests=error --parallel ${test_jobs})
endif()
