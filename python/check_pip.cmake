# `pip install .` as the README gives it, from a copy of the files git
# tracks (as a fresh clone has them) in WORK, into a target folder there,
# without a network; then the installed module reads a sample. Exits with
# 77 (skipped) where the sources are not a git checkout or pip is missing.
cmake_policy(VERSION 3.25)
execute_process(COMMAND ${PYTHON} -m pip --version
  RESULT_VARIABLE no_pip OUTPUT_QUIET ERROR_QUIET)
if(no_pip)
  message("${PYTHON} has no pip (apt-get install python3-pip)")
  cmake_language(EXIT 77)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/fresh_copy.cmake)
execute_process(COMMAND ${PYTHON} -m pip install --no-build-isolation
    --no-index --no-cache-dir --target ${WORK}/site .
  WORKING_DIRECTORY ${clone} RESULT_VARIABLE rc
  OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pip install failed (status ${rc}):\n${out}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${WORK}/site
    ${PYTHON} -c "import file_divider, sys; a = file_divider.open(sys.argv[1]); print(file_divider.__file__, [e.name for e in a])"
    ${SRC}/samples/DATA.PAK
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
message("${out}")
if(NOT rc EQUAL 0 OR NOT out MATCHES "^${WORK}/site/file_divider/.*'TEXT.TXT'")
  message(FATAL_ERROR "the installed module (status ${rc}):\n${out}")
endif()
