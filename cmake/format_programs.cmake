# Each format's folder declares its two programs once, with
# add_format_programs; what handles every program (the manual pages, the
# packages and their tests, the Windows .zip, the fuzz build) reads them back
# from these global properties, so that a further format is a folder of its
# own and one line of formats/list.h, which the top CMakeLists.txt reads:
#   FORMAT_FOLDERS        the formats' folders (type1, ...), in the order added
#   DIVIDERS, PACKERS     their programs, in the same order
#   <program>_FORMAT      the format's name as the manuals give it (Type1)
#   <program>_FOLDER      the folder that declared it
#   <packer>_DIVIDER      the divider whose files the packer reads
#   <folder>_DIVIDER, <folder>_PACKER

# The target `programs` builds every program, for the presets that build
# only what a package holds.
add_custom_target(programs)

# add_format_programs(FORMAT <name> DIVIDER <program> PACKER <program>)
# Called in a format's folder, whose name is the format's in the library
# (formats/format.h), once it has defined the library named after the
# folder: its reader, layout, profiles and folder::FORMAT. Makes each
# program from a main that hands the folder's name to the command line
# (divider_cli or packer_cli), which finds the format in the library's
# table, linked as every program is linked, installed with the others.
function(add_format_programs)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "FORMAT;DIVIDER;PACKER" "")
  cmake_path(GET CMAKE_CURRENT_SOURCE_DIR FILENAME folder)
  set(${arg_DIVIDER}_kind divider)
  set(${arg_PACKER}_kind packer)
  foreach(program ${arg_DIVIDER} ${arg_PACKER})
    set(kind ${${program}_kind})
    set(main ${CMAKE_CURRENT_BINARY_DIR}/${program}_main.cc)
    file(CONFIGURE OUTPUT ${main} CONTENT [[
#include "cli/@kind@_run.h"

int main(int argc, char** argv) {
  return cli::@kind@_main("@folder@", argc, argv);
}
]] @ONLY)
    add_executable(${program} ${main})
    target_link_libraries(${program} PRIVATE ${kind}_cli)
    program_linking(${program})
    add_dependencies(programs ${program})
    set_property(GLOBAL PROPERTY ${program}_FORMAT ${arg_FORMAT})
    set_property(GLOBAL PROPERTY ${program}_FOLDER ${folder})
  endforeach()
  install(TARGETS ${arg_DIVIDER} ${arg_PACKER})
  set_property(GLOBAL APPEND PROPERTY FORMAT_FOLDERS ${folder})
  set_property(GLOBAL APPEND PROPERTY DIVIDERS ${arg_DIVIDER})
  set_property(GLOBAL APPEND PROPERTY PACKERS ${arg_PACKER})
  set_property(GLOBAL PROPERTY ${arg_PACKER}_DIVIDER ${arg_DIVIDER})
  set_property(GLOBAL PROPERTY ${folder}_DIVIDER ${arg_DIVIDER})
  set_property(GLOBAL PROPERTY ${folder}_PACKER ${arg_PACKER})
endfunction()

# Sets `out` to every program: the dividers, then the packers.
function(get_programs out)
  get_property(dividers GLOBAL PROPERTY DIVIDERS)
  get_property(packers GLOBAL PROPERTY PACKERS)
  set(${out} ${dividers} ${packers} PARENT_SCOPE)
endfunction()
