# Installs the devel component of the build in BIN into a scratch prefix
# under WORK, builds the example in EXAMPLE against it with find_package
# alone, and runs it on SAMPLE.
file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
function(run)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=MAKEFLAGS
      --unset=MFLAGS --unset=MAKELEVEL ${ARGN}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "'${ARGN}' failed (status ${rc}):\n${out}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()
run(${CMAKE_COMMAND} --install ${BIN} --component devel --prefix ${prefix})
run(${CMAKE_COMMAND} -S ${EXAMPLE} -B ${WORK}/build -DCMAKE_CXX_COMPILER=${CXX}
    -DCMAKE_PREFIX_PATH=${prefix} "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK}/build)
run(${WORK}/build/list_entries ${SAMPLE})
message("${out}")
if(NOT out MATCHES "^type1, [0-9]+ entries\n")
  message(FATAL_ERROR "the example printed:\n${out}")
endif()
