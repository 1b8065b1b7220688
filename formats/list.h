// Every format, one line each, in the order in which a file opened without
// a format is tried: FORMAT(folder), where the folder defines
// folder::FORMAT (formats/format.h). The build (CMakeLists.txt) and
// setup.py take the folders from these lines too. No include guard: the
// includer defines FORMAT.
FORMAT(type1)
FORMAT(type2)
