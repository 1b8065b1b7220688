"""What the module's tests share: the programs of the build, the samples and
the test builder's archives, and a run of a program in a scene of its own."""

import os
import pathlib
import subprocess

import pytest

BIN = pathlib.Path(os.environ.get("FILE_DIVIDER_BIN", ""))
SAMPLES = pathlib.Path(os.environ.get("FILE_DIVIDER_SAMPLES", ""))
SOURCE = pathlib.Path(os.environ.get("FILE_DIVIDER_SOURCE", ""))

DIVIDERS = {"type1": "TRNCUT1", "type2": "TRNCUT2"}
PACKERS = {"type1": "TRNPACK1", "type2": "TRNPACK2"}


def run(program, *args, cwd=None, **kwargs):
    """A program's run: (status, standard output as bytes)."""
    done = subprocess.run([str(BIN / program), *map(str, args)], cwd=cwd,
                          stdout=kwargs.pop("stdout", subprocess.PIPE),
                          stderr=subprocess.PIPE, **kwargs)
    assert done.stderr == b""
    return done.returncode, done.stdout


def ends_with(report: bytes, error: Exception) -> bool:
    """True when the report ends in the error's message, as a run prints it
    (a division's continues the entry's line)."""
    return os.fsdecode(report).endswith(str(error) + "\n")


def builder_archives(directory: pathlib.Path):
    """Every archive the test builder makes, as (format, path)."""
    for format in ("type1", "type2"):
        (directory / format).mkdir(parents=True)
    subprocess.run([str(BIN / "python_test_archives"), str(directory)],
                   check=True, stdout=subprocess.DEVNULL)
    return sorted((format, path) for format in ("type1", "type2")
                  for path in (directory / format).iterdir())


@pytest.fixture(scope="session")
def archives(tmp_path_factory):
    """The samples and the builder's archives: (format, path) pairs."""
    made = builder_archives(tmp_path_factory.mktemp("builder"))
    return [("type1", SAMPLES / "DATA.PAK"),
            ("type2", SAMPLES / "VOICE.DAT")] + made
