/*
 * Offers the same three services on Windows handles: bytes in memory become a readable temporary
 * file, a File gets a second handle, and HostInterrupts brackets a call. Here only the interrupt
 * flag is saved and put back; no signal actions are involved.
 */
#include <windows.h>

#include <string>

#include "lib/in_process.h"

namespace file_divider {

using common::File;

std::optional<File> memory_file(std::span<const uint8_t> bytes) {
  wchar_t directory[MAX_PATH + 1];
  wchar_t path[MAX_PATH + 1];
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, directory);
  // GetTempPathW returns the length it needs when the buffer is too small, hence the upper check.
  // GetTempFileNameW, given 0, creates an empty file to claim the name, which CREATE_ALWAYS then
  // reopens.
  if (length == 0 || length > MAX_PATH ||
      ::GetTempFileNameW(directory, L"fdv", 0, path) == 0) {
    return std::nullopt;
  }
  // Kept in memory where it fits, and removed when its handle closes.
  const HANDLE handle = ::CreateFileW(
      path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
      nullptr, CREATE_ALWAYS,
      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  // Without a handle, delete-on-close never takes effect, so the claimed file is deleted by name.
  if (handle == INVALID_HANDLE_VALUE) {
    ::DeleteFileW(path);
    return std::nullopt;
  }
  File file(reinterpret_cast<intptr_t>(handle));
  if (!common::write_all(file, bytes) || !common::seek_to(file, 0)) {
    return std::nullopt;
  }
  return file;
}

std::optional<File> duplicate(const File& file) {
  HANDLE copy = nullptr;
  const HANDLE process = ::GetCurrentProcess();
  if (!::DuplicateHandle(process, reinterpret_cast<HANDLE>(file.handle()),
                         process, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    return std::nullopt;
  }
  return File(reinterpret_cast<intptr_t>(copy));
}

struct HostInterrupts::Saved {
  bool to_host_before = false;
};

HostInterrupts::HostInterrupts() : saved_(std::make_unique<Saved>()) {
  saved_->to_host_before = common::leave_interrupts_to_host(true);
}

HostInterrupts::~HostInterrupts() {
  common::leave_interrupts_to_host(saved_->to_host_before);
}

}  // namespace file_divider
