#ifndef COMMON_OUTPUT_PATH_H_
#define COMMON_OUTPUT_PATH_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// True when an entry name, read as its characters (decode_entry_name), would
// place its file outside the destination: it begins with a slash or a
// backslash, holds a colon, or has a component (split at slashes and
// backslashes) that is exactly "..". Names such as "A..B" or "BG\A.BMP"
// pass.
bool is_refused_name(std::string_view name);

// True when `path`, an output path in which the entry's name begins at
// `name_start`, has a component, from the one the name begins in on (so the
// end of a prefix glued to the name counts with it), that the file must not
// be written through:
// - exactly ".." and holding at least one character of the name: the name
//   brings a ".." of its own, or completes one with the end of the prefix
//   ("." and "./X" make "../X"). A ".." that lies wholly in the prefix is
//   what the user asked for ("../out/" glued to "A") and passes;
// - one the platform would alter (is_altered_component). Windows drops
//   trailing dots and blanks, so ". " and "..." there could also become
//   "..".
// Components end where ends_path_component says.
bool has_refused_component(std::string_view path, std::size_t name_start);

// False when no file can be written at `path`: its last component (after the
// last ends_path_component) is empty (the path ends in a separator), "." or
// "..", so that it names a directory.
bool names_a_file(std::string_view path);

// The name of the `n`th hidden file that process `process` writes entries
// under until they are whole (Output::temporary): ".TRNCUT-<process>-<n>.tmp",
// which begins with a dot and ends like the packers' temporary files, so
// that shell globs pass over it and no program takes it for an entry.
std::string unfinished_output_name(unsigned long process, unsigned n);

// True when `name`, a last component, is such a name.
bool is_unfinished_output_name(std::string_view name);

// The components of `path` in order, split where ends_path_component says,
// without the empty ones and ".", which lead nowhere further: "A/./B",
// "A//B" and "A/B" all give A, B, and lead to one place.
std::vector<std::string> path_components(std::string_view path);

// The path an entry is written to: the prefix's text immediately followed by
// the name's text (decode_entry_name, with native_separators), no separator
// added and nothing normalised, or the name's text alone when there is no
// prefix. Returns nullopt when the name is empty (it never names a file of
// its own, not even the one the prefix names), the platform cannot read it
// (decode_entry_name), its text is refused, a component is refused
// (has_refused_component: it adds or completes a "..", or the platform would
// write the file under another name or to a device), the path names a
// directory rather than a file (names_a_file: "." or a name that ends in a
// separator). Its length is not judged here: a path of any length is given,
// never cut to fit, and one longer than the system allows
// (exceeds_path_limit) is the caller's to refuse, saying so.
std::optional<std::string> compose_output_path(
    const std::optional<std::string>& prefix, std::string_view name);

}  // namespace common

#endif  // COMMON_OUTPUT_PATH_H_
