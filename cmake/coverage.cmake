# The product's line and branch coverage over the test suite and the fuzz
# inputs together, in a test build with clang's coverage instrumentation
# (DIVIDER_COVERAGE). The coverage workflow builds everything, then makes
# coverage_report: fuzz/coverage.sh runs the suite, replays the fuzz seeds
# and the corpus of earlier fuzz runs through the replay harnesses, and
# prints the figures by folder. Included by fuzz/CMakeLists.txt once
# harness_targets names the harnesses.
if(DIVIDER_FUZZ)
  message(FATAL_ERROR " DIVIDER_COVERAGE instruments a test build; "
          "configure it without DIVIDER_FUZZ")
endif()
string(REGEX MATCH "^[0-9]+" CLANG_MAJOR ${CMAKE_CXX_COMPILER_VERSION})
find_program(LLVM_COV NAMES llvm-cov-${CLANG_MAJOR} llvm-cov REQUIRED)
find_program(LLVM_PROFDATA NAMES llvm-profdata-${CLANG_MAJOR} llvm-profdata
             REQUIRED)

# The harnesses and their seeds, as the fuzz build lists them for
# fuzz/run.sh.
file(WRITE ${CMAKE_BINARY_DIR}/harnesses "${harnesses}")

# Writes the seed archives (fuzz/make_inputs.sh).
add_executable(make_seeds ${CMAKE_SOURCE_DIR}/fuzz/make_seeds.cc)
target_link_libraries(make_seeds PRIVATE archive_builder)

add_custom_target(coverage_report
  COMMAND ${CMAKE_COMMAND} -E env CTEST=${CMAKE_CTEST_COMMAND}
          ${CMAKE_SOURCE_DIR}/fuzz/coverage.sh ${CMAKE_BINARY_DIR}
          ${LLVM_PROFDATA} ${LLVM_COV}
  DEPENDS ${harness_targets} make_seeds
  USES_TERMINAL)
