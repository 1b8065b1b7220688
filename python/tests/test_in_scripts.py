"""The module as scripts use it: threads sharing an archive, Ctrl-C in the
middle of a long call, and replacements whose type says what they are."""

import concurrent.futures
import os
import pathlib
import shutil
import struct
import subprocess
import sys

import pytest

import file_divider
from conftest import SAMPLES, run


@pytest.fixture
def sample(tmp_path, monkeypatch):
    """DATA.PAK in the current directory, divided by the program into out/."""
    monkeypatch.chdir(tmp_path)
    shutil.copy(SAMPLES / "DATA.PAK", "DATA.PAK")
    os.mkdir("out")
    assert run("TRNCUT1", "DATA.PAK", "out/")[0] == 0
    return tmp_path


def test_threads_share_one_archive_while_it_is_rebuilt_in_place(sample):
    archive = file_divider.open("DATA.PAK")
    names = [entry.name for entry in archive]
    expected = {name: pathlib.Path("out", name).read_bytes() for name in names}
    edited = expected["TEXT.TXT"].replace(b"dawn", b"dusk at last")
    wrong = []

    def reader(start):
        for round in range(1250):
            name = names[(start + round) % len(names)]
            try:
                if archive.read(name) != expected[name]:
                    wrong.append(name)
            except file_divider.FileDividerError as error:
                wrong.append(error)

    pool = concurrent.futures.ThreadPoolExecutor(4)
    readers = [pool.submit(reader, t) for t in range(4)]
    rounds = 0
    while not all(done.done() for done in readers) or rounds < 20:
        text = edited if rounds % 2 else expected["TEXT.TXT"]
        archive.rebuild({"TEXT.TXT": text}, "DATA.PAK")
        with file_divider.open("DATA.PAK") as rebuilt:
            assert [entry.name for entry in rebuilt] == names
            for name in names:
                assert rebuilt.read(name) == (
                    text if name == "TEXT.TXT" else expected[name])
        rounds += 1
    for done in readers:
        done.result()  # raises what the thread raised
    pool.shutdown()
    assert wrong == []
    # The programs take the last of them as it is.
    shutil.rmtree("out")
    os.mkdir("out")
    assert run("TRNCUT1", "DATA.PAK", "out/")[0] == 0


def type1_archive(path, entries):
    """A Type1 archive of (name, size) entries whose bytes are holes."""
    offset = 8 + 16 * len(entries)
    with open(path, "wb") as f:
        f.write(b"VNTPACK" + bytes([len(entries)]))
        for name, size in entries:
            f.write(name.ljust(8, b"\0") +
                    struct.pack("<4H", size >> 16, size & 0xFFFF,
                                offset >> 16, offset & 0xFFFF))
            offset += size
        f.truncate(offset)


# Interrupted 50 ms into each call, in a Python of its own: prints how long
# after the signal KeyboardInterrupt came, or "finished".
INTERRUPTED = """
import os, signal, sys, threading, time
import file_divider
archive = file_divider.open("BIG.PAK")
calls = {"in place": lambda: archive.rebuild({}, "BIG.PAK"),
         "new": lambda: archive.rebuild({b"A.TXT": b"new"}, "NEW.PAK"),
         "divide": lambda: archive.divide("out")}
for label, call in calls.items():
    sent = []
    def interrupt():
        sent.append(time.monotonic())
        os.kill(os.getpid(), signal.SIGINT)
    threading.Timer(0.05, interrupt).start()
    try:
        call()
        print(label, "finished")
    except KeyboardInterrupt:
        print(label, time.monotonic() - sent[0])
"""


def test_ctrl_c_stops_a_long_call_as_it_stops_the_programs(tmp_path):
    # 1.5 GiB in holes after a small entry: each call copies for well over
    # the 50 ms before the signal.
    type1_archive(tmp_path / "BIG.PAK", [(b"A.TXT", 5), (b"B.BIN", 3 << 29)])
    (tmp_path / "out").mkdir()
    before = (tmp_path / "BIG.PAK").stat()
    done = subprocess.run([sys.executable, "-c", INTERRUPTED], cwd=tmp_path,
                          stdout=subprocess.PIPE, check=True)
    lines = done.stdout.decode().splitlines()
    assert [line.rsplit(" ", 1)[0] for line in lines] == [
        "in place", "new", "divide"]
    for line in lines:
        # Seen at the next piece of the copy, not when the call ends.
        assert float(line.rsplit(" ", 1)[1]) < 0.5, line
    after = (tmp_path / "BIG.PAK").stat()
    assert (after.st_ino, after.st_size, after.st_mtime_ns) == (
        before.st_ino, before.st_size, before.st_mtime_ns)
    # Nothing left beside the archive; of the division, the entry written
    # whole before the interrupt, and no part of the one it stopped in.
    assert sorted(os.listdir(tmp_path)) == ["BIG.PAK", "out"]
    assert os.listdir(tmp_path / "out") == ["A.TXT"]
    assert (tmp_path / "out" / "A.TXT").read_bytes() == b"\0" * 5


class BytesPath:
    """An os.PathLike whose path is bytes."""

    def __init__(self, path: bytes) -> None:
        self.path = path

    def __fspath__(self) -> bytes:
        return self.path


def test_replacements_are_content_or_files_by_their_type(sample):
    archive = file_divider.open("DATA.PAK")
    pathlib.Path("edited").write_bytes(b"from the file")
    cases = [
        (b"edited", b"edited"),  # bytes are content, even a path's
        (bytearray(b"a bytearray"), b"a bytearray"),
        (memoryview(b"a view")[2:], b"view"),
        (pathlib.Path("edited"), b"from the file"),
        (BytesPath(b"edited"), b"from the file"),
    ]
    for value, content in cases:
        archive.rebuild({"TEXT.TXT": value}, "NEW")
        with file_divider.open("NEW") as rebuilt:
            assert rebuilt.read("TEXT.TXT") == content, value
    # A str could be either: refused, the archive untouched.
    os.remove("NEW")
    for value in ("edited", 3):
        with pytest.raises(TypeError) as caught:
            archive.rebuild({"TEXT.TXT": value}, "NEW")
        assert "TEXT.TXT" in str(caught.value)
        assert "pass bytes" in str(caught.value)
        assert "pathlib.Path" in str(caught.value)
        assert not os.path.exists("NEW")
