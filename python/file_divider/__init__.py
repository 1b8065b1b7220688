"""Type1 and Type2 game data archives, as TRNCUT1/TRNCUT2 and TRNPACK1/TRNPACK2
divide and rebuild them, from Python.

    import file_divider

    with file_divider.open("DATA.PAK") as archive:
        for entry in archive:
            print(entry.name, entry.size)
        text = archive.read("B.TXT")
        archive.rebuild({"B.TXT": text.replace(b"old", b"new")}, "DATA.PAK")

identify() says which format a file is; open() (and from_bytes()) gives an
Archive, a context manager whose iteration and ``entries`` give Entry
records. read() returns an entry's bytes, divide() writes every entry out as
its own file as the divider does, rebuild() writes a new archive as the
packer does. The paths of archives and directories may be str, bytes or
os.PathLike; entry bytes are bytes. In rebuild()'s replacements a value's
type says what it is: bytes-like values (bytes, bytearray, memoryview) are
the entry's new content, os.PathLike values (pathlib.Path) name a file
holding it, and a str is refused (TypeError): pass bytes or a pathlib.Path.

Every failure raises a subclass of FileDividerError, one per kind, whose
message is the line the programs print (``str(error)``); an entry name that
the archive does not hold raises KeyError.

Threads: the calls release the GIL while they work. One Archive may be used
from several threads at once: reads, divisions and rebuilds in place
interleave safely, and after a rebuild in place the Archive still reads the
archive as it was opened. Distinct archives in distinct threads share
nothing.

Interrupts: divide() and rebuild() look for a pending signal between the
pieces of their copies (every 20 ms or so) and before the new archive is
renamed into place. In the main thread, Ctrl-C (SIGINT, with Python's
handler) then stops the call as it stops the programs: divide() removes the
entry's part it was writing, keeps the files already written whole, and
raises KeyboardInterrupt; rebuild() removes its unfinished new archive and
raises KeyboardInterrupt, with the archive, or the file at new_archive,
unchanged. An interrupt that comes once the new archive is being renamed
into place leaves the new archive, and KeyboardInterrupt follows the call.
A signal whose Python handler raises another exception stops the call the
same way with that exception; threads other than the main one are not
stopped. SIGTERM and SIGHUP have no Python handler unless the script
installs one: their default action ends the process at once, in the middle
of the call, and leaves what it was writing behind under a hidden name:
the part of an entry as ``.TRNCUT-<process>-<n>.tmp`` beside the entry's
file (divide(); the entry's name keeps what it held), or the unfinished new
archive as ``.TRNPACK-<process>-<n>.tmp`` beside new_archive (rebuild();
the archive and new_archive are unchanged). A script that may be ended so
installs a handler that raises (``signal.signal(signal.SIGTERM,
signal.default_int_handler)``), and the calls then stop as at Ctrl-C.
"""

from __future__ import annotations

import os
from dataclasses import dataclass
from typing import Iterator, Mapping, Optional, Union

from . import _core

__all__ = ["formats", "identify", "open", "from_bytes", "Archive", "Entry", "Outcome",
           "FileDividerError"]

StrPath = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


class FileDividerError(Exception):
    """A failure of the module; ``message`` is the programs' message."""

    kind = ""

    def __init__(self, message: str) -> None:
        super().__init__(message)
        self.message = message
        #: divide(): the outcome of every entry, when the division stopped.
        self.outcomes: list[Outcome] = []


def _class_name(kind: str) -> str:
    """The exception's name of a kind: "cannot_open" is CannotOpenError."""
    return "".join(word.capitalize() for word in kind.split("_")) + "Error"


def _make_errors() -> dict[str, type[FileDividerError]]:
    """One subclass of FileDividerError for every kind the library lists,
    its own formats' included, under the kind it is a case of."""
    errors: dict[str, type[FileDividerError]] = {}
    for kind, base, summary in _core.error_kinds():
        parent = errors[base] if base else FileDividerError
        cls = type(_class_name(kind), (parent,),
                   {"__doc__": summary, "kind": kind, "__module__": __name__})
        errors[kind] = cls
        globals()[cls.__name__] = cls
        __all__.append(cls.__name__)
    return errors


_ERRORS = _make_errors()


def _error(value: Optional[tuple[str, bytes]]) -> Optional[FileDividerError]:
    if value is None:
        return None
    kind, message = value
    return _ERRORS.get(kind, FileDividerError)(os.fsdecode(message))


def _raise(value: Optional[tuple[str, bytes]]) -> None:
    error = _error(value)
    if error is not None:
        raise error


@dataclass(frozen=True)
class Entry:
    """One entry of an archive, as the divider lists it."""

    index: int
    #: The name as the divider shows it and names the file (code page 932
    #: names decoded); bytes that are no text kept as os.fsdecode keeps them.
    name: str
    #: The name's bytes as stored in the archive.
    raw_name: bytes
    offset: int
    size: int
    #: How many of its bytes the archive holds (less than size when cut short).
    held: int
    #: True when the entry reaches past the archive's end.
    cut_short: bool
    #: Where a division without a destination writes it, or None when the
    #: divider refuses the name.
    path: Optional[str]


@dataclass(frozen=True)
class Outcome:
    """What a division did with one entry."""

    entry: Entry
    #: "written", "cut_short" (written with the bytes held), "stopped" (the
    #: division stopped here), "not_reached" (after the stop) or "kept"
    #: (not written: keep=True found its file there).
    status: str
    #: Why it was not written whole, as the divider says it.
    error: Optional[FileDividerError]
    #: The file it was (or would have been) written to.
    path: Optional[str]
    #: The earlier entry whose file this one's replaced, if any.
    replaces: Optional[Entry]


def _fspath(path: StrPath) -> bytes:
    return os.fsencode(path)


def formats() -> list[str]:
    """The names of the formats ("type1", "type2"), in the order identify()
    tries them."""
    return _core.formats()


def identify(path: StrPath) -> Optional[str]:
    """Return "type1" or "type2" for the archive at path, or None.

    Type1 has the PACK magic; a file without it is Type2 when TRNCUT2 would
    read its table. Raises CannotOpenError or TooLargeError when the file
    cannot be looked at.
    """
    found, error = _core.identify(_fspath(path))
    _raise(error)
    return found


def open(path: StrPath, format: Optional[str] = None) -> "Archive":
    """Open the archive at path and read its index, as the divider does.

    format is one of formats() or None to identify() it. The file stays open
    until the Archive is closed: what it reads is the archive as opened.
    """
    core, error = _core.open(_fspath(path), format)
    _raise(error)
    return Archive(core, os.fsdecode(_fspath(path)))


def from_bytes(data: bytes, format: Optional[str] = None,
               name: str = "<bytes>") -> "Archive":
    """Open an archive held in memory; name stands for it in messages."""
    core, error = _core.open_bytes(memoryview(data).cast("B"), format, name)
    _raise(error)
    return Archive(core, name)


class Archive:
    """An open archive. Use it as a context manager, or close() it."""

    def __init__(self, core: "_core.Archive", name: str) -> None:
        self._core: Optional[_core.Archive] = core
        self.name = name
        self.format: str = core.format
        self.size: int = core.size
        self.entries: list[Entry] = [
            Entry(i, os.fsdecode(name), raw, offset, size, held, cut,
                  None if path is None else os.fsdecode(path))
            for i, (raw, name, offset, size, held, cut, path)
            in enumerate(core.entries())]
        # By name, built once: of several entries of one name the later
        # overwrites the earlier, so the last stands.
        self._by_name = {entry.name: entry for entry in self.entries}
        self._by_raw_name = {entry.raw_name: entry for entry in self.entries}

    def __enter__(self) -> "Archive":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __iter__(self) -> Iterator[Entry]:
        return iter(self.entries)

    def __len__(self) -> int:
        return len(self.entries)

    def __repr__(self) -> str:
        state = "closed" if self._core is None else f"{len(self)} entries"
        return f"<file_divider.Archive {self.name!r} {self.format}, {state}>"

    def close(self) -> None:
        """Close the archive's file. Closing twice is harmless."""
        self._core = None

    def _open(self) -> "_core.Archive":
        if self._core is None:
            raise ValueError("the archive is closed")
        return self._core

    def getentry(self, name: Union[str, bytes, Entry]) -> Entry:
        """The entry of that name (str as shown, bytes as stored).

        Of several entries of one name, the last: the one whose bytes a
        division leaves in their file. Raises KeyError for none.
        """
        if isinstance(name, Entry):
            if name.index < len(self.entries) and \
                    self.entries[name.index] == name:
                return name
            raise KeyError(name)
        by = self._by_raw_name if isinstance(name, bytes) else self._by_name
        try:
            return by[name]
        except (KeyError, TypeError):
            raise KeyError(name) from None

    def read(self, entry: Union[str, bytes, Entry]) -> bytes:
        """The bytes of an entry (an Entry, or a name as for getentry).

        For an entry cut short, the bytes the archive holds of it, as a
        division writes them: check entry.cut_short.
        """
        found = self.getentry(entry)
        data, error = self._open().read(found.index)
        _raise(error)
        return data

    def readinto(self, entry: Union[str, bytes, Entry], buffer) -> int:
        """Read the bytes read() gives into the start of a writable buffer
        (a bytearray, a memoryview, an array) and return their number, so
        that a loop over entries can reuse one buffer. Raises ValueError
        when the buffer is too small.
        """
        found = self.getentry(entry)
        view = memoryview(buffer).cast("B")
        if len(view) < found.held:
            raise ValueError(f"{found.name} needs {found.held} bytes, "
                             f"the buffer holds {len(view)}")
        _raise(self._open().read_into(found.index, view[:found.held]))
        return found.held

    def divide(self, dest_dir: Optional[StrPath] = None, *,
               make_dirs: bool = False, keep: bool = False) -> list[Outcome]:
        """Write every entry into the directory dest_dir, as the divider does.

        The run is TRNCUT1 (or TRNCUT2) with dest_dir and a separator as its
        destination (without dest_dir, or with an empty one, the run without
        a destination, into the current directory): the same files, refusals
        and outcomes, one per entry.
        Subdirectories that names lead into must exist, unless make_dirs,
        which makes them below dest_dir as TRNCUT1 --make-dirs does (by the
        same name rules, never through a symbolic link). keep, as --keep,
        replaces no existing file: such an entry's outcome is "kept". When the
        division
        stops (an entry cannot be written), the kind's error is raised, with
        every entry's outcome in its ``outcomes``; cut-short entries do not
        raise (their outcome says so).

        Ctrl-C stops the division between the pieces of its copy: the
        entry's part being written is removed, the files written whole
        stay, and KeyboardInterrupt is raised.
        """
        prefix = b"" if dest_dir is None else _fspath(dest_dir)
        if prefix and not prefix.endswith(b"/"):
            prefix += b"/"
        done, stop = self._open().divide(prefix, make_dirs, keep)
        outcomes: list[Outcome] = []
        for entry, (status, error, path, replaces) in zip(self.entries, done):
            outcomes.append(Outcome(
                entry, status, _error(error),
                None if path is None else os.fsdecode(path),
                None if replaces is None else self.entries[replaces]))
        failure = _error(stop)
        if failure is not None:
            failure.outcomes = outcomes
            raise failure
        return outcomes

    def extractall(self, path: StrPath = ".", *,
                   keep: bool = True) -> list[Outcome]:
        """Write every entry under the directory path, made when missing.

        As zipfile's extractall: the subdirectories the names need are made
        (divide(make_dirs=True)), and by default no existing file is
        replaced (keep=True: its entry's outcome is "kept"); keep=False
        replaces them, as a division does. Returns the outcomes; raises as
        divide() does where the division stops.
        """
        os.makedirs(path, exist_ok=True)
        return self.divide(path, make_dirs=True, keep=keep)

    def rebuild(self,
                replacements: Mapping[Union[str, bytes, Entry],
                                      Union[bytes, bytearray, memoryview,
                                            "os.PathLike[str]",
                                            "os.PathLike[bytes]"]],
                new_archive: StrPath) -> None:
        """Write the archive again at new_archive, as the packer does.

        replacements maps entries (Entry objects, or names as for getentry)
        to what they take: a bytes-like value (bytes, bytearray, memoryview)
        is the entry's new content; an os.PathLike value (pathlib.Path)
        names a file holding it; a str is refused with TypeError, since it
        could mean either: pass bytes or a pathlib.Path. The other entries
        keep their bytes. new_archive may be this archive's own path: it is
        replaced only once the new archive is whole. This object still
        reads the archive as opened.

        Ctrl-C stops the rebuild between the pieces of its copy: the
        unfinished new archive is removed, the archive and new_archive are
        unchanged, and KeyboardInterrupt is raised.
        """
        chosen = []
        for key, value in replacements.items():
            entry = self.getentry(key)
            if isinstance(value, str):
                raise TypeError(
                    f"the replacement for {entry.name} is a str, which could "
                    "be its content or the path of a file: pass bytes for "
                    "the content or a pathlib.Path for the file")
            if isinstance(value, os.PathLike):
                chosen.append((entry.index, None, _fspath(value)))
                continue
            try:
                content = memoryview(value).cast("B")
            except TypeError:
                raise TypeError(
                    f"the replacement for {entry.name} is a "
                    f"{type(value).__name__}: pass bytes for its content "
                    "or a pathlib.Path for a file holding it") from None
            chosen.append((entry.index, bytes(content), None))
        _raise(self._open().rebuild(chosen, _fspath(new_archive)))
