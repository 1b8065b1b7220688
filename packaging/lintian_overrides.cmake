# Run by CPack once the files of a package are staged. A program linked
# statically on purpose (it starts faster) is no fault for a package of its
# own, so the .deb then tells lintian so; a dynamically linked build gets no
# override, and lintian goes on checking that its dependencies are declared.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(root ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
# lintian names files without the leading slash.
string(REGEX REPLACE "^/" "" prefix "${CPACK_PACKAGING_INSTALL_PREFIX}")
set(overrides "")
foreach(program ${CPACK_PROGRAMS})
  execute_process(COMMAND file -b ${root}/bin/${program}
    OUTPUT_VARIABLE kind RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "file cannot read ${root}/bin/${program}")
  endif()
  if(kind MATCHES "statically linked|static-pie linked")
    string(APPEND overrides "${CPACK_PACKAGE_NAME}: statically-linked-binary "
           "[${prefix}/bin/${program}]\n")
  endif()
endforeach()
if(overrides)
  file(WRITE ${root}/share/lintian/overrides/${CPACK_PACKAGE_NAME} "${overrides}")
endif()
