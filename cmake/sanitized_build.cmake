# Configures, builds and tests the project once more in BIN with the C++
# compiler CXX, under AddressSanitizer and UndefinedBehaviorSanitizer, with
# warnings as errors. Run as a test of the main build.
foreach(var SRC BIN CXX)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}")
  endif()
endfunction()

cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
run(${CMAKE_COMMAND} -S ${SRC} -B ${BIN} -G "Unix Makefiles"
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Debug
    -DBUILD_TESTING=ON -DDIVIDER_WERROR=ON -DDIVIDER_SANITIZE=ON
    -DDIVIDER_SANITIZED_BUILDS=OFF)
run(${CMAKE_COMMAND} --build ${BIN} --parallel ${cores})
run(${CMAKE_CTEST_COMMAND} --test-dir ${BIN} --output-on-failure
    --no-tests=error --parallel ${cores})
