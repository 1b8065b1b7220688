# Sets `out` to the number in the environment variable `variable` (such as
# CMAKE_BUILD_PARALLEL_LEVEL or CTEST_PARALLEL_LEVEL), or to the number of
# the machine's cores when it is unset or empty, so that a shared or small
# machine can be told to use less.
function(parallel_level out variable)
  set(level "$ENV{${variable}}")
  string(STRIP "${level}" level)
  if(NOT level MATCHES "^[1-9][0-9]*$")
    if(NOT level STREQUAL "")
      message(WARNING "${variable}=${level} is not a number of jobs; "
              "using every core")
    endif()
    cmake_host_system_information(RESULT level QUERY NUMBER_OF_LOGICAL_CORES)
  endif()
  set(${out} ${level} PARENT_SCOPE)
endfunction()
