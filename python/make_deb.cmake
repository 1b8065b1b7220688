# Makes the .deb of the Python module, python3-file-divider, from the
# python component of the build in BIN: staged under STAGE, written to DEB.
# VERSION, MAINTAINER, PYTHON (the interpreter it is for), STRIP, COPYRIGHT
# and CHANGELOG (gzipped) come from the build.
set(package python3-file-divider)
file(REMOVE_RECURSE ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BIN} --component python
  --prefix ${STAGE}/usr RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "installing the python component failed")
endif()
file(GLOB_RECURSE extensions ${STAGE}/usr/*.so)
foreach(so ${extensions})
  execute_process(COMMAND ${STRIP} --strip-unneeded --remove-section=.comment
    --remove-section=.note ${so})
  file(CHMOD ${so} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
set(doc ${STAGE}/usr/share/doc/${package})
file(MAKE_DIRECTORY ${doc})
file(COPY ${COPYRIGHT} ${CHANGELOG} DESTINATION ${doc})

# The libraries the extension loads, as dpkg-shlibdeps finds them, and the
# one Python whose extensions it is.
set(shlibs ${STAGE}/../shlibs)
file(MAKE_DIRECTORY ${shlibs}/debian)
file(WRITE ${shlibs}/debian/control
     "Source: ${package}\n\nPackage: ${package}\nArchitecture: any\n")
execute_process(COMMAND dpkg-shlibdeps -O ${extensions}
  WORKING_DIRECTORY ${shlibs} OUTPUT_VARIABLE found RESULT_VARIABLE rc
  ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT found MATCHES "shlibs:Depends=([^\n]*)")
  message(FATAL_ERROR "dpkg-shlibdeps failed: ${err}")
endif()
set(depends "${CMAKE_MATCH_1}")
execute_process(COMMAND ${PYTHON} -c
  "import sys; print('%d.%d %d.%d' % (sys.version_info[:2] + (sys.version_info[0], sys.version_info[1] + 1)))"
  OUTPUT_VARIABLE versions OUTPUT_STRIP_TRAILING_WHITESPACE)
separate_arguments(versions)
list(GET versions 0 this)
list(GET versions 1 next)
execute_process(COMMAND dpkg --print-architecture
  OUTPUT_VARIABLE arch OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND du -sk ${STAGE}/usr OUTPUT_VARIABLE size)
string(REGEX MATCH "^[0-9]+" size "${size}")

file(MAKE_DIRECTORY ${STAGE}/DEBIAN)
file(WRITE ${STAGE}/DEBIAN/control
"Package: ${package}
Version: ${VERSION}
Architecture: ${arch}
Maintainer: ${MAINTAINER}
Installed-Size: ${size}
Depends: python3 (>= ${this}), python3 (<< ${next}), ${depends}
Section: python
Priority: optional
Description: Python module for Type1 and Type2 game data archives
 file_divider lists, reads, divides and rebuilds the game data archives
 that TRNCUT1, TRNCUT2, TRNPACK1 and TRNPACK2 handle, in process, with the
 programs' own rules and messages: the same files, outcomes and rebuilt
 archives, and an exception of its own kind for each failure.
")
file(GLOB_RECURSE files RELATIVE ${STAGE} ${STAGE}/usr/*)
set(sums "")
foreach(f ${files})
  file(MD5 ${STAGE}/${f} sum)
  string(APPEND sums "${sum}  ${f}\n")
endforeach()
file(WRITE ${STAGE}/DEBIAN/md5sums "${sums}")
execute_process(COMMAND chmod -R u+rwX,go+rX,go-w ${STAGE})
execute_process(COMMAND dpkg-deb --root-owner-group --build ${STAGE} ${DEB}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dpkg-deb failed")
endif()
