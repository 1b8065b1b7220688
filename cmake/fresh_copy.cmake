# include()d by the checks that start as a newcomer does: copies the files
# git tracks in SRC to WORK/clone, as a fresh clone has them, and sets
# `clone` to it. Exits with 77 (skipped) where SRC is not a git checkout.
find_program(GIT git)
if(NOT GIT OR NOT EXISTS ${SRC}/.git)
  message("${SRC} is not a git checkout: the fresh copy cannot be made")
  cmake_language(EXIT 77)
endif()
execute_process(COMMAND ${GIT} ls-files WORKING_DIRECTORY ${SRC}
  OUTPUT_VARIABLE tracked RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "git ls-files failed in ${SRC}")
endif()
file(REMOVE_RECURSE ${WORK})
set(clone ${WORK}/clone)
string(REPLACE "\n" ";" tracked "${tracked}")
foreach(path ${tracked})
  get_filename_component(dir ${clone}/${path} DIRECTORY)
  file(COPY ${SRC}/${path} DESTINATION ${dir})
endforeach()
