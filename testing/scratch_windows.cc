#include <windows.h>

#include <random>
#include <stdexcept>

#include "testing/scratch.h"
#include "testing/scratch_platform.h"

namespace testing_support {

namespace fs = std::filesystem;

namespace {

// Quotes one word so that the child's CommandLineToArgvW (or C runtime)
// gives it back unchanged: backslashes count only before a quote.
std::wstring quoted(const std::wstring& word) {
  if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return word;
  }
  std::wstring text = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    text.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    text += c;
  }
  text.append(2 * backslashes, L'\\');
  return text + L"\"";
}

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

HANDLE open_inheritable(const fs::path& path, DWORD access, DWORD creation) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const HANDLE h =
      ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    throw std::runtime_error("cannot open " + path.string());
  }
  return h;
}

}  // namespace

fs::path path_from_text(const std::string& text) {
  // A narrow string would be read in the C runtime's locale, not as UTF-8.
  return std::u8string(text.begin(), text.end());
}

fs::path make_unique_directory(const fs::path& parent) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path dir = parent / ("divider-" + std::to_string(random()));
    // create_directory reports false when the name was taken already.
    if (fs::create_directory(dir)) return dir;
  }
  throw std::runtime_error("no fresh scratch directory name");
}

int run_redirected(const std::string& program,
                   const std::vector<std::string>& args, const fs::path& cwd,
                   const fs::path& out, const fs::path& err,
                   const std::function<void()>& in_child) {
  if (in_child) {
    throw std::invalid_argument("a child setup hook needs POSIX");
  }
  // Made absolute here: a rooted path without a drive ("/work/...") means
  // the current drive, which need not be the drive of `cwd`.
  const std::wstring application =
      fs::absolute(path_from_text(program)).wstring();
  std::wstring command_line = quoted(application);
  for (const std::string& arg : args)
    command_line += L" " + quoted(path_from_text(arg).wstring());

  const Handle in_handle(open_inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING));
  const Handle out_handle(open_inheritable(out, GENERIC_WRITE, CREATE_ALWAYS));
  const Handle err_handle(open_inheritable(err, GENERIC_WRITE, CREATE_ALWAYS));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in_handle.get();
  startup.hStdOutput = out_handle.get();
  startup.hStdError = err_handle.get();
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(application.c_str(), command_line.data(), nullptr,
                        nullptr, TRUE, 0, nullptr, cwd.c_str(), &startup,
                        &process)) {
    throw std::runtime_error("cannot start " + program);
  }
  const Handle process_handle(process.hProcess);
  const Handle thread_handle(process.hThread);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  if (!::GetExitCodeProcess(process.hProcess, &code)) return -1;
  // A crash ends the process with an exception code instead of a status.
  return code <= 255 ? static_cast<int>(code) : -1;
}

std::vector<std::size_t> long_path_lengths(const fs::path& /*root*/,
                                           std::size_t /*tail*/) {
  // Under wine every path also becomes a POSIX one, bound by PATH_MAX.
  return {300};
}

std::string native_report(std::string report) {
  std::string text;
  for (const char c : report) {
    if (c == '\n') text += '\r';
    text += c;
  }
  return text;
}

int start_interruptible(const std::string& /*program*/,
                        const std::vector<std::string>& /*args*/,
                        const fs::path& /*cwd*/, int /*out*/, int /*ignored*/) {
  throw std::invalid_argument("a run to interrupt needs POSIX");
}

int start_reporting_to(const std::string& /*program*/,
                       const std::vector<std::string>& /*args*/,
                       const fs::path& /*cwd*/, const fs::path& /*report*/) {
  throw std::invalid_argument("a run to interrupt needs POSIX");
}

void in_directory(const fs::path& /*dir*/,
                  const std::function<void()>& /*run*/) {
  throw std::invalid_argument("a run in another directory needs POSIX");
}

StalledRun start_with_stalled_report(const std::string& /*program*/,
                                     const std::vector<std::string>& /*args*/,
                                     const fs::path& /*cwd*/, int /*ignored*/) {
  throw std::invalid_argument("a stalled report needs POSIX");
}

std::string make_full_device(const fs::path& /*path*/) {
  return "Windows has no device nodes";
}

bool user_can_reach(unsigned /*uid*/, const fs::path& /*path*/) {
  return false;
}

std::string copy_program_for_user(const std::string& /*program*/,
                                  unsigned /*uid*/, const fs::path& /*dir*/,
                                  std::string& why) {
  why = "running a program as another user needs POSIX";
  return "";
}

ProgramResult run_program_on_terminal(const std::string& program,
                                      const std::vector<std::string>& /*args*/,
                                      const fs::path& /*cwd*/) {
  // A console cannot be handed to a child here and read back byte for byte.
  throw std::invalid_argument("a terminal run of " + program + " needs POSIX");
}

std::string missing_directory_reason() {
  char text[512];
  DWORD n = ::FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      ERROR_PATH_NOT_FOUND, 0, text, sizeof text, nullptr);
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' ||
                   text[n - 1] == '.' || text[n - 1] == ' ')) {
    --n;
  }
  return std::string(text, n);
}

}  // namespace testing_support
