"""Builds the extension of the Python module file_divider from the C++
sources the programs are built from (see pyproject.toml)."""

import pathlib
import re

from pybind11.setup_helpers import Pybind11Extension, build_ext
from setuptools import setup

top = pathlib.Path(__file__).parent
version = re.search(r"project\(FileDivider VERSION ([0-9.]+)",
                    (top / "CMakeLists.txt").read_text()).group(1)


def sources(folder, *names):
    """The folder's product sources: the names given, or every .cc file but
    the tests and the other platform's."""
    if names:
        return [f"{folder}/{name}" for name in names]
    return sorted(str(p.relative_to(top)) for p in (top / folder).glob("*.cc")
                  if not p.name.endswith("_test.cc")
                  and not p.name.endswith("_windows.cc"))


# The formats' folders, from the one list of them.
formats = re.findall(r"^FORMAT\((\w+)\)$",
                     (top / "formats" / "list.h").read_text(), re.MULTILINE)

core = Pybind11Extension(
    "file_divider._core",
    sources("common") + sources("divider") + sources("packer")
    + [source for folder in formats for source in sources(folder)]
    + sources("lib", "file_divider.cc", "formats.cc", "in_process_posix.cc")
    + sources("python", "module.cc"),
    include_dirs=[".", "lib/include"],
    define_macros=[("DIVIDER_VERSION", f'"{version}"'),
                   ("DIVIDER_PACKAGE_NAME", '"file-divider"')],
    cxx_std=20,
)

setup(
    version=version,
    packages=["file_divider"],
    package_dir={"": "python"},
    package_data={"file_divider": ["_core.pyi", "py.typed"]},
    ext_modules=[core],
    cmdclass={"build_ext": build_ext},
)
