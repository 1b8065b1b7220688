// The extension module under the file_divider package: the library's calls
// with paths and names as bytes, failures returned as (kind, message) pairs.
// The package's __init__.py makes them Python's objects and exceptions.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "file_divider/file_divider.h"

namespace py = pybind11;
using file_divider::Error;

namespace {

py::object error_value(const std::optional<Error>& error) {
  if (!error) return py::none();
  return py::make_tuple(error->name, py::bytes(error->message));
}

// Keeps a missing text apart from an empty one: nullopt becomes None, an empty string becomes b"".
py::object optional_bytes(const std::optional<std::string>& text) {
  if (!text) return py::none();
  return py::bytes(*text);
}

// The format named, checked against the library's, so that a wrong name
// is Python's ValueError rather than an error of the archive.
std::optional<std::string> format_of(const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  std::string listed;
  for (const std::string& known : file_divider::formats()) {
    if (known == *name) return name;
    listed += "\"" + known + "\", ";
  }
  // "type1", "type2" or None
  if (listed.size() > 2) listed.erase(listed.size() - 2) += " ";
  throw py::value_error("format must be " + listed + "or None, not \"" + *name +
                        "\"");
}

// A call's stop (Options::stop) that asks Python whether a signal came:
// every 20 ms at most, with the GIL taken for the question, so that the
// Python handler of a signal that came meanwhile runs (in the main thread;
// elsewhere Python runs none). When the handler raises (Ctrl-C:
// KeyboardInterrupt) the call stops, and the exception is raised once it
// has returned (raise_if_stopped).
class SignalCheck {
 public:
  // With the GIL held: a call from another thread than the main one, where
  // Python runs no handler, is never asked, and copies in whole pieces.
  SignalCheck()
      : next_(std::chrono::steady_clock::now()),
        in_main_thread_(
            py::module_::import("threading")
                .attr("current_thread")()
                .is(py::module_::import("threading").attr("main_thread")())) {
    if (in_main_thread_) ask_ = [this] { return ask(); };
  }
  SignalCheck(const SignalCheck&) = delete;
  SignalCheck& operator=(const SignalCheck&) = delete;

  const std::function<bool()>& question() const { return ask_; }

  // With the GIL held, after the call.
  void raise_if_stopped() const {
    if (raised_) throw py::error_already_set();
  }

 private:
  bool ask() {
    const auto now = std::chrono::steady_clock::now();
    if (now < next_) return false;
    next_ = now + std::chrono::milliseconds(20);
    const py::gil_scoped_acquire gil;
    raised_ = PyErr_CheckSignals() != 0;
    return raised_;
  }

  std::function<bool()> ask_;
  std::chrono::steady_clock::time_point next_;
  bool in_main_thread_;
  bool raised_ = false;
};

// (archive or None, error or None)
py::tuple opened_value(file_divider::Opened opened) {
  // The error is looked at first, so a failed open hands no archive to Python. Otherwise the
  // archive is moved into the Python object, which owns it from then on.
  if (opened.error)
    return py::make_tuple(py::none(), error_value(opened.error));
  return py::make_tuple(py::cast(std::move(opened.archive)), py::none());
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "The file_divider package's compiled part; use file_divider.";

  // The format names, in the order identify() tries them.
  m.def("formats", &file_divider::formats);
  // [(name, base, summary)]: every kind of error, for the exceptions.
  m.def("error_kinds", [] {
    py::list kinds;
    for (const file_divider::ErrorKind& kind : file_divider::error_kinds()) {
      kinds.append(py::make_tuple(kind.name, kind.base, kind.summary));
    }
    return kinds;
  });

  m.def(
      "identify",
      [](const std::string& path) {
        file_divider::Identified found;
        {
          py::gil_scoped_release unlocked;
          found = file_divider::identify(path);
        }
        py::object format = py::none();
        if (found.format) format = py::str(*found.format);
        return py::make_tuple(format, error_value(found.error));
      },
      py::arg("path"));

  m.def(
      "open",
      [](const std::string& path, const std::optional<std::string>& format) {
        const auto chosen = format_of(format);
        file_divider::Opened opened;
        {
          py::gil_scoped_release unlocked;
          opened = file_divider::open(path, chosen);
        }
        return opened_value(std::move(opened));
      },
      py::arg("path"), py::arg("format"));

  m.def(
      "open_bytes",
      [](py::buffer data, const std::optional<std::string>& format,
         const std::string& name) {
        const py::buffer_info info = data.request();
        const auto* begin = static_cast<const uint8_t*>(info.ptr);
        const std::span<const uint8_t> bytes(
            begin, static_cast<std::size_t>(info.size * info.itemsize));
        return opened_value(
            file_divider::open_bytes(bytes, format_of(format), name));
      },
      py::arg("data"), py::arg("format"), py::arg("name"));

  py::class_<file_divider::Archive>(m, "Archive")
      .def_property_readonly(
          "format", [](const file_divider::Archive& a) { return a.format(); })
      .def_property_readonly("size", &file_divider::Archive::size)
      // [(raw_name, name, offset, size, held, cut_short, output_path)]
      .def("entries",
           [](const file_divider::Archive& a) {
             py::list entries;
             for (const file_divider::Entry& e : a.entries()) {
               entries.append(py::make_tuple(
                   py::bytes(e.raw_name), py::bytes(e.name), e.offset, e.size,
                   e.held, e.cut_short, optional_bytes(e.output_path)));
             }
             return entries;
           })
      // (bytes or None, error or None), read straight into the bytes
      // object.
      .def("read",
           [](file_divider::Archive& a, std::size_t index) {
             const std::size_t held =
                 index < a.entries().size() ? a.entries()[index].held : 0;
             auto bytes =
                 py::reinterpret_steal<py::bytes>(PyBytes_FromStringAndSize(
                     nullptr, static_cast<Py_ssize_t>(held)));
             if (!bytes) throw py::error_already_set();
             const std::span<uint8_t> into(
                 reinterpret_cast<uint8_t*>(PyBytes_AS_STRING(bytes.ptr())),
                 held);
             std::optional<Error> error;
             {
               py::gil_scoped_release unlocked;
               error = a.read_into(index, into);
             }
             if (error) return py::make_tuple(py::none(), error_value(error));
             return py::make_tuple(bytes, py::none());
           })
      // error or None; `buffer` is writable and exactly the held bytes long
      .def("read_into",
           [](file_divider::Archive& a, std::size_t index, py::buffer buffer) {
             const py::buffer_info info = buffer.request(true);
             const std::span<uint8_t> into(
                 static_cast<uint8_t*>(info.ptr),
                 static_cast<std::size_t>(info.size * info.itemsize));
             std::optional<Error> error;
             {
               py::gil_scoped_release unlocked;
               error = a.read_into(index, into);
             }
             return error_value(error);
           })
      // ([(status, error, path, replaces)], stop); a signal's exception
      // (KeyboardInterrupt) once the entry being written is removed
      .def("divide",
           [](file_divider::Archive& a, const std::string& destination,
              bool make_directories, bool keep_existing) {
             file_divider::Division division;
             SignalCheck signals;
             file_divider::Options options;
             options.stop = signals.question();
             options.make_directories = make_directories;
             options.keep_existing = keep_existing;
             {
               py::gil_scoped_release unlocked;
               division = a.divide(destination, options);
             }
             signals.raise_if_stopped();
             static constexpr const char* kStatus[] = {
                 "written", "cut_short", "stopped", "not_reached", "kept"};
             py::list outcomes;
             for (const file_divider::Outcome& o : division.outcomes) {
               py::object replaces = py::none();
               if (o.replaces) replaces = py::int_(*o.replaces);
               outcomes.append(py::make_tuple(
                   kStatus[static_cast<int>(o.status)], error_value(o.error),
                   optional_bytes(o.path), replaces));
             }
             return py::make_tuple(outcomes, error_value(division.stop));
           })
      // replacements: [(index, bytes or None, path or None)]; error or None,
      // or a signal's exception (KeyboardInterrupt) once the new archive's
      // file is removed, its path as it was
      .def("rebuild", [](file_divider::Archive& a, const py::list& replacements,
                         const std::string& new_archive) {
        std::vector<file_divider::Replacement> chosen;
        for (const py::handle item : replacements) {
          const auto t = item.cast<py::tuple>();
          file_divider::Replacement r;
          r.entry = t[0].cast<std::size_t>();
          if (!t[1].is_none()) {
            const std::string bytes = t[1].cast<std::string>();
            r.bytes.assign(bytes.begin(), bytes.end());
          }
          if (!t[2].is_none()) r.path = t[2].cast<std::string>();
          chosen.push_back(std::move(r));
        }
        std::optional<Error> error;
        SignalCheck signals;
        file_divider::Options options;
        options.stop = signals.question();
        {
          py::gil_scoped_release unlocked;
          error = a.rebuild(chosen, new_archive, options);
        }
        signals.raise_if_stopped();
        return error_value(error);
      });
}
