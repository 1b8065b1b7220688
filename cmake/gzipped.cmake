# Manual pages and the changelog are installed gzip-compressed, as Debian
# wants them. -n keeps the file's name and time out of the header, so that
# packages built twice are the same.
find_program(GZIP_PROGRAM gzip REQUIRED)

# Adds the rule that makes FILE.gz beside FILE, a file of the build tree.
function(add_gzipped file)
  add_custom_command(OUTPUT ${file}.gz
    COMMAND ${GZIP_PROGRAM} -9 -n -k -f ${file}
    DEPENDS ${file}
    VERBATIM)
endfunction()
