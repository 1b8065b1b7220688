#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "common/console.h"
#include "common/interrupts.h"
#include "common/name_rules.h"
#include "common/output_path.h"
#include "common/platform.h"
#include "common/reparse_point.h"
#include "common/stop_request.h"
#include "common/string_printf.h"
#include "common/wide_text.h"

namespace common {
namespace {

HANDLE handle_of(const File& file) {
  return reinterpret_cast<HANDLE>(file.handle());
}

File adopt(HANDLE handle) { return File(reinterpret_cast<intptr_t>(handle)); }

// The same file, however reached (another spelling, case, short name or
// hard link), has the same volume and file index.
bool same_file(const BY_HANDLE_FILE_INFORMATION& a,
               const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
         a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// The file on a disk that standard output writes into, or nullopt when it
// writes into none (a console, a pipe, nothing).
std::optional<BY_HANDLE_FILE_INFORMATION> report_file() {
  const HANDLE report = ::GetStdHandle(STD_OUTPUT_HANDLE);
  BY_HANDLE_FILE_INFORMATION shown;
  if (report == nullptr || report == INVALID_HANDLE_VALUE ||
      ::GetFileType(report) != FILE_TYPE_DISK ||
      !::GetFileInformationByHandle(report, &shown)) {
    return std::nullopt;
  }
  return shown;
}

}  // namespace

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (is_open()) ::CloseHandle(handle_of(*this));
    handle_ = other.release();
  }
  return *this;
}

File::~File() {
  if (is_open()) ::CloseHandle(handle_of(*this));
}

std::optional<File> open_archive(const std::string& path) {
  // Others may write the archive meanwhile, as on POSIX; and an output that
  // is the archive must open, so that create_output can recognise it rather
  // than fail for a reason that hides what happened.
  const HANDLE handle =
      ::CreateFileW(wide_path(path).c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  File file = adopt(handle);
  // A directory does not open without backup semantics; devices, consoles
  // and pipes are told apart here.
  if (::GetFileType(handle) != FILE_TYPE_DISK) return std::nullopt;
  return file;
}

std::optional<uint64_t> measure_file(File& file) {
  LARGE_INTEGER end;
  if (!::SetFilePointerEx(handle_of(file), LARGE_INTEGER{}, &end, FILE_END)) {
    return std::nullopt;
  }
  ::SetFilePointerEx(handle_of(file), LARGE_INTEGER{}, nullptr, FILE_BEGIN);
  return static_cast<uint64_t>(end.QuadPart);
}

bool seek_to(File& file, uint64_t offset) {
  LARGE_INTEGER position;
  position.QuadPart = static_cast<LONGLONG>(offset);
  return ::SetFilePointerEx(handle_of(file), position, nullptr, FILE_BEGIN);
}

std::size_t read_up_to(File& file, std::span<uint8_t> buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    const DWORD want = static_cast<DWORD>(
        std::min<std::size_t>(buffer.size() - done, 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(handle_of(file), buffer.data() + done, want, &got,
                    nullptr) ||
        got == 0) {
      break;
    }
    done += got;
  }
  return done;
}

bool write_all(File& file, std::span<const uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD want = static_cast<DWORD>(
        std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD put = 0;
    if (!::WriteFile(handle_of(file), bytes.data() + done, want, &put,
                     nullptr) ||
        put == 0) {
      return false;
    }
    done += put;
  }
  return true;
}

namespace {

// Never through a symbolic link or junction at the path itself: it could
// lead out of the destination. Backup semantics let a directory open, to be
// looked at and refused.
constexpr DWORD kItselfFlags =
    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;

HANDLE create_new(const std::wstring& path, DWORD share) {
  return ::CreateFileW(
      path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, CREATE_NEW,
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

using windows_names::last_component_start;

// The directory the last component of `path` is in, opened only to be
// looked at, however it is reached; nullopt when it cannot be opened.
std::optional<File> open_directory_of(const std::string& path) {
  const std::size_t start = last_component_start(path);
  const std::string directory = start == 0 ? "." : path.substr(0, start);
  // Backup semantics open a directory; no access is asked for.
  const HANDLE handle = ::CreateFileW(
      wide_path(directory).c_str(), 0,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  return adopt(handle);
}

// `name` as Windows compares names: without regard to case.
std::wstring folded(std::wstring name) {
  if (!name.empty()) {
    ::CharUpperBuffW(name.data(), static_cast<DWORD>(name.size()));
  }
  return name;
}

// The path of the open file or directory as the file system names it, from
// the root of its volume: long names, links in the directories before it
// resolved. Nullopt where the system cannot tell it.
std::optional<std::wstring> final_path(HANDLE handle) {
  constexpr DWORD kForm = FILE_NAME_NORMALIZED | VOLUME_NAME_NONE;
  std::wstring found(MAX_PATH, L'\0');
  DWORD length = ::GetFinalPathNameByHandleW(
      handle, found.data(), static_cast<DWORD>(found.size()), kForm);
  // Too small: the length it asks for counts the closing 0.
  if (length >= found.size()) {
    found.assign(length, L'\0');
    length = ::GetFinalPathNameByHandleW(
        handle, found.data(), static_cast<DWORD>(found.size()), kForm);
  }
  if (length == 0 || length >= found.size()) return std::nullopt;
  found.resize(length);
  return found;
}

// True unless the file `held` is known to be another than the one `path`
// names in its directory: one reached by its short name (LONGFI~1.BIN for
// LongFileName.bin) or, under wine, through a host's symbolic link, which
// shows as a plain file. Where the system cannot tell, it is taken as named.
bool reached_by_its_name(HANDLE held, const std::string& path) {
  const std::optional<std::wstring> file = final_path(held);
  const std::optional<File> directory = open_directory_of(path);
  if (!file || !directory) return true;
  std::optional<std::wstring> named = final_path(handle_of(*directory));
  if (!named) return true;
  if (named->empty() || named->back() != L'\\') *named += L'\\';
  *named += wide_text(path.substr(last_component_start(path)));
  return folded(*named) == folded(*file);
}

// True when the file `held` reaches, of `attributes`, is a link (is_link)
// or a reparse point whose tag cannot be had.
bool is_link_itself(HANDLE held, DWORD attributes) {
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  FILE_ATTRIBUTE_TAG_INFO tag;
  return !::GetFileInformationByHandleEx(held, FileAttributeTagInfo, &tag,
                                         sizeof tag) ||
         is_link(attributes, tag.ReparseTag);
}

// Why an existing file on a disk at `path`, as `held` reaches it (itself,
// never what a link there leads to), may not become an output: kCreated
// when it may.
CreateOutcome judge_existing(HANDLE held, const std::string& path,
                             const File& archive,
                             BY_HANDLE_FILE_INFORMATION* mine) {
  BY_HANDLE_FILE_INFORMATION theirs;
  if (!::GetFileInformationByHandle(held, mine) ||
      !::GetFileInformationByHandle(handle_of(archive), &theirs)) {
    return CreateOutcome::kFailed;
  }
  if (same_file(*mine, theirs)) return CreateOutcome::kIsArchive;
  // A report sent into the destination: replacing its file would lose the
  // report so far, and the report's next lines would land inside the entry.
  const std::optional<BY_HANDLE_FILE_INFORMATION> shown = report_file();
  if (shown && same_file(*mine, *shown)) return CreateOutcome::kIsReport;
  // Another file than the one named, which replacing would destroy; and a
  // directory is no file.
  if (!reached_by_its_name(held, path) ||
      (mine->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return CreateOutcome::kFailed;
  }
  // A symbolic link or junction stands for another file and is not followed.
  // Other reparse points are files of their own (a cloud placeholder, a
  // deduplicated file) and are replaced like any other.
  return is_link_itself(held, mine->dwFileAttributes) ? CreateOutcome::kFailed
                                                      : CreateOutcome::kCreated;
}

bool set_attributes(HANDLE handle, DWORD attributes) {
  FILE_BASIC_INFO basic = {};  // times of 0 stay as they are
  // Attributes of 0 would mean "unchanged" too.
  basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
  return ::SetFileInformationByHandle(handle, FileBasicInfo, &basic,
                                      sizeof basic);
}

// FileDispositionInfoEx (Windows 10 1607 and later), which mingw-w64's
// headers declare only for a _WIN32_WINNT no Windows has.
constexpr auto kFileDispositionInfoEx =
    static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);

bool set_disposition_ex(HANDLE handle, DWORD flags) {
  FILE_DISPOSITION_INFO_EX disposition = {flags};
  return ::SetFileInformationByHandle(handle, kFileDispositionInfoEx,
                                      &disposition, sizeof disposition);
}

// Deletes the file that `held` (opened with DELETE access) reaches, and
// `seen` describes, from the name it has now: another hard link keeps the
// file, its bytes and its attributes, and a program that has the file open
// goes on reading the old bytes. Without POSIX semantics (Windows before 10
// 1709, FAT, many shares) the name stays until every program that has the
// file open lets go of it. False when the file keeps its name for good.
bool delete_held(HANDLE held, const BY_HANDLE_FILE_INFORMATION& seen) {
  if (set_disposition_ex(held,
                         FILE_DISPOSITION_FLAG_DELETE |
                             FILE_DISPOSITION_FLAG_POSIX_SEMANTICS |
                             FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE)) {
    return true;
  }
  // Windows before 10 1809 ignores no read-only attribute: a read-only file
  // loses that attribute to be deleted, and gets it back when it stays, or
  // lives on under another name, whose attribute it is too.
  const DWORD attributes = seen.dwFileAttributes;
  const bool read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (read_only &&
      !set_attributes(held, attributes & ~DWORD{FILE_ATTRIBUTE_READONLY})) {
    return false;
  }
  FILE_DISPOSITION_INFO disposition = {TRUE};
  const bool deleted =
      set_disposition_ex(held, FILE_DISPOSITION_FLAG_DELETE |
                                   FILE_DISPOSITION_FLAG_POSIX_SEMANTICS) ||
      ::SetFileInformationByHandle(held, FileDispositionInfo, &disposition,
                                   sizeof disposition);
  if (read_only && (!deleted || seen.nNumberOfLinks > 1)) {
    set_attributes(held, attributes);
  }
  return deleted;
}

// `path` as a full path, the directories before its last component made
// absolute; nullopt where the system cannot tell it.
std::optional<std::wstring> full_path(const std::wstring& path) {
  const DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return std::nullopt;
  std::wstring full(size, L'\0');
  const DWORD length =
      ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return std::nullopt;
  full.resize(length);
  return full;
}

// Gives the file that `held` (opened with DELETE access) reaches the name
// `to`, a full path in the directory it is in; fails, changing nothing,
// when something has that name.
bool rename_held(HANDLE held, const std::wstring& to) {
  std::vector<std::byte> buffer(sizeof(FILE_RENAME_INFO) +
                                to.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = FALSE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, to.data(), to.size() * sizeof(wchar_t));
  return ::SetFileInformationByHandle(held, FileRenameInfo, info,
                                      static_cast<DWORD>(buffer.size()));
}

// Moves the file that `held` reaches from `full`, its full path, to a name
// of its own in the same directory, one that begins with a dot and ends in
// ".tmp" like the packers' temporary files, so that no program takes one
// for an entry. Returns that name, or nullopt when the file keeps its name.
std::optional<std::wstring> set_aside(HANDLE held, const std::wstring& full) {
  const std::wstring directory = full.substr(0, full.find_last_of(L'\\') + 1);
  for (unsigned n = 0; n < 100; ++n) {
    const std::wstring aside =
        directory +
        wide_text(unfinished_output_name(
            static_cast<unsigned long>(::GetCurrentProcessId()), n));
    if (rename_held(held, aside)) return aside;
    const DWORD error = ::GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) break;
  }
  return std::nullopt;
}

// Makes a new file under a hidden name no file had in the directory of
// `path` (".TRNCUT-<process>-<n>.tmp"), and puts that name in `*name`.
// INVALID_HANDLE_VALUE, with the last error set, when none can be made.
HANDLE create_hidden(const std::string& path, DWORD share, std::string* name) {
  const std::string directory = path.substr(0, last_component_start(path));
  for (unsigned n = 0;; ++n) {
    *name =
        directory + unfinished_output_name(
                        static_cast<unsigned long>(::GetCurrentProcessId()), n);
    const HANDLE handle = create_new(wide_path(*name), share);
    if (handle != INVALID_HANDLE_VALUE) return handle;
    const DWORD error = ::GetLastError();
    if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) ||
        n >= 1000) {
      return INVALID_HANDLE_VALUE;
    }
  }
}

// Opens the existing file at `path` as it is, for writing where it stands:
// a device, or a file on a disk that cannot be replaced by a rename (held
// open by a program that does not let it be, in a folder that takes no new
// name; then emptied). `seen`, when given, is the file found there before;
// one that is no longer that file is not written (kFailed). A file of more
// than one link is never emptied (kFailed): its other names would hold the
// new bytes.
CreateOutcome open_in_place(const std::string& path, DWORD share,
                            const File& archive,
                            const BY_HANDLE_FILE_INFORMATION* seen, File* out,
                            std::string* reason) {
  const HANDLE handle = ::CreateFileW(
      wide_path(path).c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    if (reason != nullptr) *reason = last_failure();
    return CreateOutcome::kFailed;
  }
  File file = adopt(handle);
  // Only a file on a disk can be the archive, and only such a file can be
  // truncated; a device is written as it is.
  if (::GetFileType(handle) == FILE_TYPE_DISK) {
    BY_HANDLE_FILE_INFORMATION mine;
    const CreateOutcome judged = judge_existing(handle, path, archive, &mine);
    if (judged != CreateOutcome::kCreated) return judged;
    if (seen != nullptr && !same_file(mine, *seen)) {
      return CreateOutcome::kFailed;
    }
    if (mine.nNumberOfLinks > 1) {
      if (reason != nullptr) {
        *reason = "it cannot be replaced, and it has other hard links";
      }
      return CreateOutcome::kFailed;
    }
    if (!::SetEndOfFile(handle)) {
      if (reason != nullptr) *reason = last_failure();
      return CreateOutcome::kFailed;
    }
  }
  *out = std::move(file);
  return CreateOutcome::kCreated;
}

// create_output without the arming. `share_delete`: others may delete the
// file while it is open, as the interrupt handler must.
CreateOutcome open_output(const std::string& path, const File& archive,
                          Output* out, bool share_delete, std::string* reason) {
  const std::wstring wide = wide_path(path);
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE |
                      (share_delete ? FILE_SHARE_DELETE : 0);
  out->path = path;
  out->temporary.clear();
  // What is there decides, not whether it may be written: an earlier output
  // made read-only is replaced as any other. Opened as a rename over it
  // needs it, letting others go on reading and writing it.
  const DWORD all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE handle =
      ::CreateFileW(wide.c_str(), DELETE | FILE_READ_ATTRIBUTES, all, nullptr,
                    OPEN_EXISTING, kItselfFlags, nullptr);
  const DWORD open_error = ::GetLastError();
  std::optional<BY_HANDLE_FILE_INFORMATION> seen;
  if (out->keep_existing && (handle != INVALID_HANDLE_VALUE ||
                             (open_error != ERROR_FILE_NOT_FOUND &&
                              open_error != ERROR_PATH_NOT_FOUND))) {
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    if (reason != nullptr) *reason = "it exists";
    return CreateOutcome::kFailed;
  }
  if (handle == INVALID_HANDLE_VALUE) {
    // Held open by another program that does not let it be replaced, or in
    // a folder that does not let it be: emptied where it stands, if it may
    // be.
    if (open_error != ERROR_FILE_NOT_FOUND &&
        open_error != ERROR_PATH_NOT_FOUND) {
      return open_in_place(path, share, archive, nullptr, &out->file, reason);
    }
  } else {
    File held = adopt(handle);
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
      held = File();
      return open_in_place(path, share, archive, nullptr, &out->file, reason);
    }
    BY_HANDLE_FILE_INFORMATION mine;
    const CreateOutcome judged = judge_existing(handle, path, archive, &mine);
    if (judged != CreateOutcome::kCreated) return judged;
    seen = mine;
  }
  // The earlier output keeps its bytes under its name until the new file is
  // whole and renamed over it (finish_output).
  std::string temporary;
  handle = create_hidden(path, share, &temporary);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // A folder that takes no new name, holding an earlier output: that file
    // takes the entry where it stands.
    if (seen && error == ERROR_ACCESS_DENIED) {
      return open_in_place(path, share, archive, &*seen, &out->file, reason);
    }
    if (reason != nullptr) *reason = last_failure();
    return CreateOutcome::kFailed;
  }
  out->file = adopt(handle);
  out->temporary = std::move(temporary);
  out->replaces = seen.has_value();
  return CreateOutcome::kCreated;
}

}  // namespace

void start_writing_back(File&) {}

std::vector<std::string> unfinished_outputs(const std::string& directory) {
  std::vector<std::string> found;
  std::string pattern = directory;
  if (!pattern.empty() && !ends_path_component(pattern.back())) pattern += '\\';
  pattern += ".TRNCUT-*.tmp";
  WIN32_FIND_DATAW data;
  const HANDLE search = ::FindFirstFileW(wide_path(pattern).c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return found;
  do {
    const std::wstring_view name(data.cFileName);
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, name.data(),
                                           static_cast<int>(name.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, name.data(),
                          static_cast<int>(name.size()), text.data(), size,
                          nullptr, nullptr);
    found.push_back(std::move(text));
  } while (::FindNextFileW(search, &data));
  ::FindClose(search);
  std::sort(found.begin(), found.end());
  return found;
}

bool close_file(File& file) {
  if (!file.is_open()) return true;
  return ::CloseHandle(reinterpret_cast<HANDLE>(file.release())) != 0;
}

std::optional<FileIdentity> identify_file(const File& file) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle_of(file), &info)) {
    return std::nullopt;
  }
  return FileIdentity{info.dwVolumeSerialNumber,
                      uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow};
}

int64_t file_clock_now() {
  FILETIME now;
  ::GetSystemTimePreciseAsFileTime(&now);
  return static_cast<int64_t>(uint64_t{now.dwHighDateTime} << 32 |
                              now.dwLowDateTime) *
         100;
}

std::optional<FileState> file_state(const File& file) {
  FILE_BASIC_INFO basic;
  LARGE_INTEGER size;
  const std::optional<FileIdentity> identity = identify_file(file);
  if (!::GetFileInformationByHandleEx(handle_of(file), FileBasicInfo, &basic,
                                      sizeof basic) ||
      !::GetFileSizeEx(handle_of(file), &size) || !identity) {
    return std::nullopt;
  }
  // In units of 100 ns.
  return FileState{
      static_cast<uint64_t>(size.QuadPart), basic.LastWriteTime.QuadPart * 100,
      basic.ChangeTime.QuadPart * 100, identity->volume, identity->index};
}

std::optional<uint64_t> count_links(const File& file) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle_of(file), &info)) {
    return std::nullopt;
  }
  return info.nNumberOfLinks;
}

SourceOutcome open_source(const std::string& path, const File& archive,
                          File* out) {
  const std::wstring wide = wide_path(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return SourceOutcome::kMissing;
    if (error == ERROR_PATH_NOT_FOUND) return SourceOutcome::kNoDirectory;
    return SourceOutcome::kUnreadable;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return SourceOutcome::kNotRegular;
  // A symbolic link or junction is none of the divider's files, whatever
  // it leads to; any other reparse point (a cloud placeholder in a synced
  // folder) is a file the divider would have replaced, and is read as one.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    const HANDLE itself =
        ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, kItselfFlags, nullptr);
    if (itself == INVALID_HANDLE_VALUE) return SourceOutcome::kUnreadable;
    const File looked_at = adopt(itself);
    if (is_link_itself(itself, attributes)) return SourceOutcome::kNotRegular;
  }
  const HANDLE handle =
      ::CreateFileW(wide.c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return SourceOutcome::kUnreadable;
  File file = adopt(handle);
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    return SourceOutcome::kNotRegular;
  }
  BY_HANDLE_FILE_INFORMATION mine;
  BY_HANDLE_FILE_INFORMATION theirs;
  if (!::GetFileInformationByHandle(handle, &mine)) {
    return SourceOutcome::kUnreadable;
  }
  if (::GetFileInformationByHandle(handle_of(archive), &theirs) &&
      same_file(mine, theirs)) {
    return SourceOutcome::kIsArchive;
  }
  const std::optional<BY_HANDLE_FILE_INFORMATION> shown = report_file();
  if (shown && same_file(mine, *shown)) return SourceOutcome::kIsReport;
  *out = std::move(file);
  return SourceOutcome::kOpened;
}

std::optional<PathLocation> locate_path(const std::string& path) {
  const std::optional<File> directory = open_directory_of(path);
  if (!directory) return std::nullopt;
  const std::optional<FileIdentity> identity = identify_file(*directory);
  if (!identity) return std::nullopt;
  // Windows compares names without regard to case: "A" and "a" are one.
  const std::wstring name =
      folded(wide_text(path.substr(last_component_start(path))));
  return PathLocation{*identity, from_wide(name, CP_UTF8)};
}

namespace {

// The identity of what is at `path`, a reparse point itself and not what it
// leads to when `follow` is false; nullopt when nothing can be opened there.
// Opened for no access and sharing everything, so that no other program's
// use of the file is disturbed; `directory` says whether it is one.
std::optional<FileIdentity> identify_path(const std::string& path, bool follow,
                                          bool* directory) {
  const HANDLE handle = ::CreateFileW(
      wide_path(path).c_str(), 0,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT),
      nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  const File file = adopt(handle);
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info)) return std::nullopt;
  *directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return FileIdentity{info.dwVolumeSerialNumber,
                      uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow};
}

}  // namespace

std::optional<NamedFile> find_named_file(const std::string& word) {
  bool directory = false;
  if (word.empty()) return std::nullopt;
  const std::optional<FileIdentity> identity =
      identify_path(word, true, &directory);
  if (!identity || directory) return std::nullopt;
  return NamedFile{*identity, word};
}

bool is_named_file(const std::string& path, std::span<const NamedFile> files) {
  bool directory = false;
  if (files.empty()) return false;
  const std::optional<FileIdentity> identity =
      identify_path(path, false, &directory);
  return identity &&
         std::any_of(files.begin(), files.end(), [&](const NamedFile& file) {
           return file.identity == *identity;
         });
}

namespace {

// True when a new file may be renamed onto `path`: nothing is there or a
// file on a disk is.
bool is_replaceable(const std::string& path) {
  const std::wstring wide = wide_path(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return false;
  }
  // A device (NUL, CON, COM1) is no file on a disk.
  const HANDLE handle = ::CreateFileW(
      wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return true;
  const File opened = adopt(handle);
  return ::GetFileType(handle) == FILE_TYPE_DISK;
}

}  // namespace

ReplaceTarget replace_target(const std::string& path) {
  if (!is_replaceable(path)) return {"", "it is not a regular file"};
  return {path, ""};
}

bool is_directory(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(wide_path(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

CreateOutcome create_output(const std::string& path, const File& archive,
                            Output* out, const InterruptNotice* notice,
                            std::string* reason) {
  if (notice == nullptr) {
    return open_output(path, archive, out, false, reason);
  }
  // Made and marked for removal in one step: an interrupt in between would
  // leave the file behind.
  const InterruptsHeld held;
  const CreateOutcome outcome = open_output(path, archive, out, true, reason);
  // A device is the user's, never removed.
  if (outcome == CreateOutcome::kCreated &&
      ::GetFileType(handle_of(out->file)) == FILE_TYPE_DISK) {
    arm_removal(out->temporary.empty() ? path : out->temporary, *notice);
  }
  return outcome;
}

namespace {

// Puts the file at `temporary` at `target`, where the earlier output `held`
// (opened with DELETE access; `seen` describes it) is, when a replacing
// rename cannot: the earlier file is moved to a hidden name first, the new
// one takes its name, and the earlier one is deleted from its hidden name,
// which a program that holds it open sharing deletion lets happen, and
// which keeps a read-only attribute for its other hard links. Where a step
// fails, what was done is undone, and the earlier file keeps its name.
bool replace_by_setting_aside(const std::wstring& temporary,
                              const std::wstring& target, HANDLE held,
                              const BY_HANDLE_FILE_INFORMATION& seen) {
  const std::optional<std::wstring> full = full_path(target);
  if (!full || !set_aside(held, *full)) return false;
  if (!::MoveFileExW(temporary.c_str(), target.c_str(),
                     MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = ::GetLastError();
    rename_held(held, *full);
    ::SetLastError(error);
    return false;
  }
  if (!delete_held(held, seen)) {
    const DWORD error = ::GetLastError();
    ::MoveFileExW(target.c_str(), temporary.c_str(), MOVEFILE_WRITE_THROUGH);
    rename_held(held, *full);
    ::SetLastError(error);
    return false;
  }
  return true;
}

// Puts the whole file at `temporary` at `target`, replacing what is there
// in one step where the system allows.
bool put_in_place(const std::wstring& temporary, const std::wstring& target) {
  const DWORD all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const HANDLE handle = ::CreateFileW(
      target.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
      all, nullptr, OPEN_EXISTING, kItselfFlags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // Nothing there (or nothing that may be opened so): the rename itself
    // says whether the name may be taken.
    return ::MoveFileExW(temporary.c_str(), target.c_str(),
                         MOVEFILE_WRITE_THROUGH);
  }
  File held = adopt(handle);
  BY_HANDLE_FILE_INFORMATION seen;
  if (!::GetFileInformationByHandle(handle, &seen)) return false;
  const DWORD attributes = seen.dwFileAttributes;
  const bool read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  // A read-only file of one name loses the attribute for the rename; one of
  // several keeps it for the others, which only the detour does.
  if (!read_only || seen.nNumberOfLinks == 1) {
    if (read_only &&
        !set_attributes(handle, attributes & ~DWORD{FILE_ATTRIBUTE_READONLY})) {
      return false;
    }
    // A replacing rename: `target` names the earlier file or the new one at
    // every moment. It needs every handle of the earlier file closed, its
    // own first.
    held = File();
    if (::MoveFileExW(temporary.c_str(), target.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    const DWORD error = ::GetLastError();
    if (read_only) ::SetFileAttributesW(target.c_str(), attributes);
    // Held by a program that shares deletion but not the name (no POSIX
    // semantics here): the detour may still do.
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) {
      ::SetLastError(error);
      return false;
    }
    const HANDLE again = ::CreateFileW(
        target.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
        all, nullptr, OPEN_EXISTING, kItselfFlags, nullptr);
    if (again == INVALID_HANDLE_VALUE) {
      ::SetLastError(error);
      return false;
    }
    const File reheld = adopt(again);
    BY_HANDLE_FILE_INFORMATION now;
    if (!::GetFileInformationByHandle(again, &now) || !same_file(now, seen)) {
      ::SetLastError(error);
      return false;
    }
    return replace_by_setting_aside(temporary, target, again, now);
  }
  return replace_by_setting_aside(temporary, target, handle, seen);
}

}  // namespace

bool finish_output(Output& output, std::string* reason) {
  const auto failed = [reason] {
    if (reason != nullptr) *reason = last_failure();
    return false;
  };
  if (output.temporary.empty()) {
    if (!close_file(output.file)) return failed();
    remove_on_interrupt("");
    return true;
  }
  // Where the new file replaces one (an earlier output, an edit), its bytes
  // reach the disk before its name does: renamed first, a power cut or a
  // stick pulled out could leave the name on a file the disk holds only part
  // of, and the earlier file lost. A new name risks nothing that was there,
  // and is not made to wait for the disk.
  if (output.replaces && !sync_file(output.file)) {
    failed();
    output.file = File();
    return false;
  }
  if (!close_file(output.file)) return failed();
  // The name and the disarming in one step, so that an interrupt never
  // looks for the temporary file once it has its name, nor finds the
  // earlier file set aside.
  const InterruptsHeld held;
  if (output.keep_existing) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails on any file there.
    if (!::MoveFileExW(wide_path(output.temporary).c_str(),
                       wide_path(output.path).c_str(),
                       MOVEFILE_WRITE_THROUGH)) {
      return failed();
    }
  } else if (!put_in_place(wide_path(output.temporary),
                           wide_path(output.path))) {
    return failed();
  }
  arm_removal("", {});
  return true;
}

std::optional<File> create_temporary_beside(const std::string& path,
                                            std::string_view prefix,
                                            std::string* temp_path,
                                            const InterruptNotice& notice) {
  // Made and marked for removal in one step: an interrupt in between would
  // leave the file behind.
  const InterruptsHeld held;
  const std::string directory = path.substr(0, last_component_start(path));
  for (unsigned n = 0; n < 100; ++n) {
    const std::string name =
        directory + std::string(prefix) +
        string_printf("%lu-%u.tmp",
                      static_cast<unsigned long>(::GetCurrentProcessId()), n);
    const HANDLE handle = ::CreateFileW(
        wide_path(name).c_str(), GENERIC_READ | GENERIC_WRITE,
        FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      if (::GetLastError() == ERROR_FILE_EXISTS) continue;
      return std::nullopt;
    }
    arm_removal(name, notice);
    *temp_path = name;
    return adopt(handle);
  }
  return std::nullopt;
}

namespace {

OVERLAPPED overlapped_at(uint64_t offset) {
  OVERLAPPED position = {};
  position.Offset = static_cast<DWORD>(offset);
  position.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return position;
}

inline constexpr std::size_t kLargeCopyBlock = std::size_t{1} << 20;

}  // namespace

namespace {

// Writes `bytes` at `offset`. Returns how many were written: all of them,
// or those before a write failed.
std::size_t write_all_at(File& file, uint64_t offset,
                         std::span<const uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD want = static_cast<DWORD>(
        std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD put = 0;
    OVERLAPPED position = overlapped_at(offset + done);
    if (!::WriteFile(handle_of(file), bytes.data() + done, want, &put,
                     &position) ||
        put == 0) {
      break;
    }
    done += put;
  }
  return done;
}

}  // namespace

bool write_at(File& file, uint64_t offset, std::span<const uint8_t> bytes) {
  return write_all_at(file, offset, bytes) == bytes.size();
}

std::optional<bool> compare_in_memory(const File&, uint64_t, const File&,
                                      uint64_t, uint64_t) {
  return std::nullopt;
}

std::size_t read_at(File& file, uint64_t offset, std::span<uint8_t> buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    const DWORD want = static_cast<DWORD>(
        std::min<std::size_t>(buffer.size() - done, 1u << 30));
    DWORD got = 0;
    OVERLAPPED position = overlapped_at(offset + done);
    if (!::ReadFile(handle_of(file), buffer.data() + done, want, &got,
                    &position) ||
        got == 0) {
      break;
    }
    done += got;
  }
  return done;
}

CopyOutcome copy_bytes(File& from, uint64_t from_offset, File& to,
                       uint64_t to_offset, uint64_t count) {
  CopyOutcome outcome;
  const auto buffer = std::make_unique_for_overwrite<uint8_t[]>(
      static_cast<std::size_t>(std::min<uint64_t>(count, kLargeCopyBlock)));
  while (outcome.copied < count) {
    if (stop_requested()) {
      outcome.stopped = true;
      break;
    }
    const auto want = static_cast<DWORD>(
        std::min<uint64_t>(count - outcome.copied, kLargeCopyBlock));
    DWORD got = 0;
    OVERLAPPED position = overlapped_at(from_offset + outcome.copied);
    if (!::ReadFile(handle_of(from), buffer.get(), want, &got, &position) ||
        got == 0) {
      break;
    }
    const std::size_t put =
        write_all_at(to, to_offset + outcome.copied, {buffer.get(), got});
    outcome.copied += put;
    if (put < got) {
      outcome.write_failed = true;
      break;
    }
  }
  return outcome;
}

bool set_file_size(File& file, uint64_t size) {
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(size);
  return ::SetFilePointerEx(handle_of(file), end, nullptr, FILE_BEGIN) &&
         ::SetEndOfFile(handle_of(file));
}

bool sync_file(File& file) { return ::FlushFileBuffers(handle_of(file)); }

// NTFS and FAT keep one file under every spelling of its name.
std::string held_spelling(const std::string& path) { return path; }

bool rename_over(const std::string& from, const std::string& to) {
  // Held across the rename: an interrupt before it removes the file and
  // ends the run; after it the work is done, and the run ends as complete.
  const InterruptsHeld held;
  const std::wstring target = wide_path(to);
  // A read-only file is not replaced by a rename: it loses the attribute
  // for it, and the new file takes it, as on POSIX the new file takes the
  // old one's permissions.
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  const bool read_only = attributes != INVALID_FILE_ATTRIBUTES &&
                         (attributes & FILE_ATTRIBUTE_READONLY) &&
                         !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  const DWORD writable = attributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
  if (read_only &&
      !::SetFileAttributesW(target.c_str(),
                            writable == 0 ? FILE_ATTRIBUTE_NORMAL : writable)) {
    return false;
  }
  if (!::MoveFileExW(wide_path(from).c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    if (read_only) ::SetFileAttributesW(target.c_str(), attributes);
    return false;
  }
  if (read_only) {
    const DWORD made = ::GetFileAttributesW(target.c_str());
    if (made != INVALID_FILE_ATTRIBUTES) {
      ::SetFileAttributesW(target.c_str(), made | FILE_ATTRIBUTE_READONLY);
    }
  }
  end_interrupts();
  return true;
}

bool remove_file(const std::string& path) {
  return ::DeleteFileW(wide_path(path).c_str());
}

std::string last_failure() {
  const DWORD error = ::GetLastError();
  if (error == ERROR_SUCCESS) return {};
  char text[512];
  DWORD n = ::FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      error, 0, text, sizeof text, nullptr);
  // The system's words end in ".\r\n", which would break the report's line.
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' ||
                   text[n - 1] == '.' || text[n - 1] == ' ')) {
    --n;
  }
  if (n == 0)
    return string_printf("error %lu", static_cast<unsigned long>(error));
  return std::string(text, n);
}

bool is_report_file(const std::string& path) {
  const std::optional<BY_HANDLE_FILE_INFORMATION> shown = report_file();
  if (!shown) return false;
  // Opened only to be looked at, letting everyone else read, write and
  // remove it meanwhile.
  const HANDLE handle =
      ::CreateFileW(wide_path(path).c_str(), 0,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const File file = adopt(handle);
  BY_HANDLE_FILE_INFORMATION mine;
  return ::GetFileType(handle) == FILE_TYPE_DISK &&
         ::GetFileInformationByHandle(handle, &mine) && same_file(mine, *shown);
}

bool path_exists(const std::string& path) {
  return ::GetFileAttributesW(wide_path(path).c_str()) !=
         INVALID_FILE_ATTRIBUTES;
}

}  // namespace common
