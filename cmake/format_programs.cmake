# Each format's folder declares its two programs once, with
# add_format_programs; what handles every program (the manual pages, the
# packages and their tests, the Windows .zip, the fuzz build) reads them back
# from these global properties, so that a further format is a folder of its
# own and one add_subdirectory line:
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
# Called in a format's folder once it has defined the library named after
# the folder (its reader and divider profile) and <folder>_packer (its
# layout and packer profile). Makes each program from <program>_main.cc in
# lower case, linked with its library and the command line over the
# library (divider_cli or packer_cli) as every program is linked, installed
# with the others.
function(add_format_programs)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "FORMAT;DIVIDER;PACKER" "")
  cmake_path(GET CMAKE_CURRENT_SOURCE_DIR FILENAME folder)
  set(${arg_DIVIDER}_library ${folder} divider_cli)
  set(${arg_PACKER}_library ${folder}_packer packer_cli)
  foreach(program ${arg_DIVIDER} ${arg_PACKER})
    string(TOLOWER ${program} main)
    add_executable(${program} ${main}_main.cc)
    target_link_libraries(${program} PRIVATE ${${program}_library})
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
