"""The module against the programs: the same formats, entries, bytes,
outcomes, rebuilt archives and failures with the same messages."""

import filecmp
import os
import pathlib
import resource
import shutil
import struct
import subprocess
import sys

import pytest

import file_divider
from file_divider import _core
from conftest import (BIN, DIVIDERS, PACKERS, SAMPLES, SOURCE, ends_with,
                      run)

# The directories the builder's names may lead into under the prefix "out/".
SCENE_DIRS = ("D", "out", "out/D")


def make_scene(root: pathlib.Path) -> pathlib.Path:
    for d in SCENE_DIRS:
        (root / d).mkdir(parents=True)
    return root


def files_under(root: pathlib.Path) -> dict:
    return {str(p.relative_to(root)): p.read_bytes()
            for p in root.rglob("*") if p.is_file()}


def model_entries(format: str, path: pathlib.Path):
    """The entries as the independent format model reads them, or the kind
    of its refusal."""
    out = subprocess.run([str(BIN / "model_entries"), format, str(path)],
                         check=True, stdout=subprocess.PIPE).stdout.decode()
    if out.startswith("rejected "):
        return out.split()[1]
    rows = []
    for line in out.splitlines():
        name, offset, size = line.split()
        rows.append((b"" if name == "-" else bytes.fromhex(name),
                     int(offset), int(size)))
    return rows


def test_agrees_with_programs_on_every_archive(archives, tmp_path,
                                               monkeypatch):
    for format, path in archives:
        case = tmp_path / path.parent.name / path.name
        data = path.read_bytes()

        # The format: the first divider whose listing reads the archive
        # and finds a table that holds entries.
        def reads(f):
            status, report = run(DIVIDERS[f], "--list", path)[:2]
            return status != 2 and b"error: the offset table of" not in report
        listed = [f for f in ("type1", "type2") if reads(f)]
        assert file_divider.identify(path) == (listed[0] if listed else None)

        model = model_entries(format, path)
        if isinstance(model, str):
            refusal = {"not_pack": file_divider.NotPackError,
                       "not_type2": file_divider.NotType2Error,
                       "table_cut_short": file_divider.TableCutShortError}
            with pytest.raises(refusal[model]) as caught:
                file_divider.open(path, format)
            assert ends_with(run(DIVIDERS[format], path)[1], caught.value)
            continue
        with file_divider.open(path, format) as archive:
            # The entries and their bytes, as the model has them.
            assert [(e.raw_name, e.offset, e.size) for e in archive] == model
            for entry in archive:
                end = min(entry.offset + entry.size, len(data))
                assert entry.held == max(0, end - entry.offset), path
                assert entry.cut_short == (entry.offset + entry.size
                                           > len(data))
                held = data[entry.offset:entry.offset + entry.held]
                assert archive.read(entry) == held

            # A division: the same files, status and last message.
            status, report = run(DIVIDERS[format], path, "out/",
                                 cwd=make_scene(case / "program"))
            monkeypatch.chdir(make_scene(case / "module"))
            try:
                outcomes = archive.divide("out")
                mine = 1 if any(o.status == "cut_short"
                                for o in outcomes) else 0
            except file_divider.FileDividerError as error:
                mine, outcomes = 2, error.outcomes
                assert ends_with(report, error), path
            assert mine == status, path
            assert files_under(case / "module") == \
                files_under(case / "program"), path
            for outcome in outcomes:
                if outcome.status == "cut_short":
                    assert os.fsencode(str(outcome.error)) in report
            # The entries whose file an earlier one's was, as the report
            # says them.
            said = [line.split(b"replaces the file of ")[1][:4]
                    for line in report.split(b"\n")
                    if b"replaces the file of " in line]
            assert said == [b"%04d" % (o.replaces.index + 1)
                            for o in outcomes if o.replaces], path
            if status == 2:
                continue

            # A rebuild with one entry replaced, against the packer given
            # the divided files with that one edited.
            edited = next((e for e in archive if e.path is not None), None)
            if edited is None:
                continue
            target = case / "program" / "out" / edited.path
            target.write_bytes(b"replaced " + target.read_bytes())
            status, report = run(PACKERS[format], path, "out/", "NEW",
                                 cwd=case / "program")
            try:
                archive.rebuild({edited.raw_name: target}, "NEW")
                assert status == 0, report
                assert (case / "module" / "NEW").read_bytes() == \
                    (case / "program" / "NEW").read_bytes(), path
            except file_divider.FileDividerError as error:
                assert status == 2
                assert ends_with(report, error), path


@pytest.fixture
def scene(tmp_path, monkeypatch):
    """The samples divided by the program into out/, in the current
    directory."""
    monkeypatch.chdir(tmp_path)
    for name in ("DATA.PAK", "VOICE.DAT"):
        shutil.copy(SAMPLES / name, name)
    os.mkdir("out")
    assert run("TRNCUT1", "DATA.PAK", "out/")[0] == 0
    return tmp_path


def sparse(path: str, size: int) -> str:
    with open(path, "wb") as f:
        f.truncate(size)
    return path


def limited_files(size: int):
    return lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))


def in_child(code: str, **kwargs):
    """Runs `code` in a fresh Python with the module; its stdout."""
    done = subprocess.run([sys.executable, "-c", code], check=True,
                          stdout=kwargs.pop("stdout", subprocess.PIPE),
                          **kwargs)
    return done.stdout


def test_every_failure_raises_the_kind_with_the_programs_message(scene):
    gib4 = 1 << 32
    archive = file_divider.open("DATA.PAK")
    voice = file_divider.open("VOICE.DAT")
    os.mkdir("dir")
    # (exception, what the module does, the program's run)
    cases = [
        (file_divider.CannotOpenError, lambda: file_divider.open("NONE"),
         ("TRNCUT1", "NONE")),
        (file_divider.TooLargeError,
         lambda: file_divider.open(sparse("BIG", gib4)), ("TRNCUT1", "BIG")),
        (file_divider.NotPackError,
         lambda: file_divider.open("VOICE.DAT", "type1"),
         ("TRNCUT1", "VOICE.DAT")),
        (file_divider.CannotWriteError, lambda: archive.divide("missing"),
         ("TRNCUT1", "DATA.PAK", "missing/")),
        (file_divider.SourceNotRegularError,
         lambda: (shutil.rmtree("out"), os.mkdir("out"), os.mkdir(
             "out/TEXT.TXT"), archive.rebuild(
                 {"TEXT.TXT": pathlib.Path("out/TEXT.TXT")}, "NEW")),
         ("TRNPACK1", "DATA.PAK", "out/", "NEW")),
        (file_divider.ResultTooLargeError,
         lambda: (os.rmdir("out/TEXT.TXT"), archive.rebuild(
             {"TEXT.TXT": pathlib.Path(sparse("out/TEXT.TXT", gib4))},
             "NEW")),
         ("TRNPACK1", "DATA.PAK", "out/", "NEW")),
        (file_divider.NoNewFileError,
         lambda: (pathlib.Path("out/TEXT.TXT").write_bytes(b"x"),
                  archive.rebuild({"TEXT.TXT": b"x"}, "missing/NEW")),
         ("TRNPACK1", "DATA.PAK", "out/", "missing/NEW")),
        (file_divider.OffsetOverflowError,
         lambda: voice.rebuild(
             {"SE00": pathlib.Path(sparse("out/SE00", 70000))}, "NEW"),
         ("TRNPACK2", "VOICE.DAT", "out/", "NEW")),
    ]
    for kind, call, program in cases:
        with pytest.raises(kind) as caught:
            call()
        assert type(caught.value) is kind
        status, report = run(*program)
        assert status == 2
        assert ends_with(report, caught.value), program

    # A replacement that is not there, which a packer keeps from the
    # archive, and one that cannot be read, which it refuses.
    with pytest.raises(file_divider.CannotReadError) as caught:
        archive.rebuild({"TEXT.TXT": pathlib.Path("NONE")}, "NEW")
    assert str(caught.value) == "error: can't read NONE for TEXT.TXT"
    if os.geteuid() != 0:
        os.chmod("out/TEXT.TXT", 0)
        with pytest.raises(file_divider.CannotReadError) as caught:
            archive.rebuild({"TEXT.TXT": pathlib.Path("out/TEXT.TXT")},
                            "NEW")
        assert ends_with(run("TRNPACK1", "DATA.PAK", "out/", "NEW")[1],
                         caught.value)
        os.chmod("out/TEXT.TXT", 0o644)

    # Standard output sent into the replacement.
    os.remove("out/TEXT.TXT")
    shutil.copy(SAMPLES / "DATA.PAK", "out/TEXT.TXT")
    with open("out/TEXT.TXT", "ab") as report:
        status, _ = run("TRNPACK1", "DATA.PAK", "out/", "NEW", stdout=report)
    code = ("import file_divider, pathlib, sys\n"
            "try:\n"
            "    file_divider.open('DATA.PAK').rebuild("
            "{'TEXT.TXT': pathlib.Path('out/TEXT.TXT')}, 'NEW')\n"
            "except file_divider.SourceIsReportError as e:\n"
            "    sys.stderr.write(str(e) + '\\n')\n")
    with open("out/TEXT.TXT", "ab") as report:
        done = subprocess.run([sys.executable, "-c", code], stdout=report,
                              stderr=subprocess.PIPE, check=True)
    assert status == 2
    assert os.fsdecode(pathlib.Path("out/TEXT.TXT").read_bytes()).endswith(
        done.stderr.decode())
    assert done.stderr.startswith(b"error: ")

    # An output that fails midway, under a limit on file sizes: its part is
    # removed, as the divider removes it.
    shutil.rmtree("out")
    os.mkdir("out")
    status, report = run("TRNCUT1", "DATA.PAK", "out/",
                         preexec_fn=limited_files(50000))
    code = ("import file_divider, resource, sys\n"
            "resource.setrlimit(resource.RLIMIT_FSIZE, (50000, 50000))\n"
            "try:\n"
            "    file_divider.open('DATA.PAK').divide('out')\n"
            "except file_divider.CannotWritePartRemovedError as e:\n"
            "    sys.stdout.write(str(e) + '\\n')\n")
    assert status == 2
    message = in_child(code).decode()
    assert message.startswith("error: ") and \
        os.fsdecode(report).endswith(message)
    assert not os.path.exists("out/LOGO.BMP")

    # The same where the name cannot be removed (a directory the user may
    # not write to, holding an earlier output the user may): the part stays.
    if os.geteuid() != 0:
        pathlib.Path("out/LOGO.BMP").write_bytes(b"old")
        os.chmod("out", 0o555)
        try:
            status, report = run("TRNCUT1", "DATA.PAK", "out/",
                                 preexec_fn=limited_files(50000))
            kept = in_child(code.replace("PartRemoved", "PartKept")).decode()
        finally:
            os.chmod("out", 0o755)
        assert status == 2
        assert kept.startswith("error: ") and \
            os.fsdecode(report).endswith(kept)


def test_exceptions_are_made_from_the_librarys_kinds():
    # Each kind the library lists is an exception of the package, under the
    # kind it is a case of, and a format's name it lacks is a ValueError.
    kinds = {kind: base for kind, base, _ in _core.error_kinds()}
    assert {"not_archive", "cannot_write_part_kept", "not_pack",
            "not_type2", "table_cut_short"} <= kinds.keys()
    for kind, base in kinds.items():
        cls = file_divider._ERRORS[kind]
        assert cls.__name__ in file_divider.__all__
        assert getattr(file_divider, cls.__name__) is cls
        assert cls.kind == kind and cls.__doc__
        assert cls.__bases__ == (file_divider._ERRORS[base] if base else
                                 file_divider.FileDividerError,)
    assert issubclass(file_divider.CannotWritePartKeptError,
                      file_divider.CannotWriteError)
    assert file_divider.formats()[:2] == ["type1", "type2"]
    with pytest.raises(ValueError, match='"type1", "type2"'):
        file_divider.from_bytes(b"PACK", "type9")


def test_zipfile_conventions(scene):
    with file_divider.open(pathlib.Path("DATA.PAK")) as archive:
        assert len(archive) == len(archive.entries) == 4
        text = archive.getentry("TEXT.TXT")
        assert archive.read(b"TEXT.TXT") == archive.read(text) == \
            pathlib.Path("out/TEXT.TXT").read_bytes()
        with pytest.raises(KeyError):
            archive.read("NONE")
        buffer = bytearray(b"-" * (text.held + 3))
        assert archive.readinto(text, buffer) == text.held
        assert buffer == archive.read(text) + b"---"
        with pytest.raises(ValueError):
            archive.readinto(text, bytearray(text.held - 1))
        in_memory = file_divider.from_bytes(
            pathlib.Path("DATA.PAK").read_bytes())
        assert in_memory.entries == archive.entries
        assert in_memory.read("LOGO.BMP") == archive.read("LOGO.BMP")
    with pytest.raises(ValueError):
        archive.read("TEXT.TXT")
    # Without a destination, the current directory, as the program's run
    # with one word.
    os.mkdir("here")
    os.chdir("here")
    with file_divider.open("../DATA.PAK") as archive:
        assert [o.path for o in archive.divide()] == [
            e.name for e in archive]
        assert sorted(os.listdir(".")) == sorted(e.name for e in archive)


def test_sample_script_replaces_a_text_entry_and_rebuilds(scene):
    before = file_divider.open("DATA.PAK")
    old = before.read("TEXT.TXT")
    subprocess.run([sys.executable, str(SOURCE / "samples" / "replace_text.py"),
                    "DATA.PAK", "TEXT.TXT", "dawn", "dusk"], check=True,
                   stdout=subprocess.DEVNULL)
    with file_divider.open("DATA.PAK") as after:
        assert after.read("TEXT.TXT") == old.replace(b"dawn", b"dusk")
        assert after.read("TEXT.TXT") != old
        for entry in after:
            if entry.name != "TEXT.TXT":
                assert after.read(entry) == before.read(entry.name)
    # The programs read the new archive and give those bytes.
    shutil.rmtree("out")
    os.mkdir("out")
    assert run("TRNCUT1", "DATA.PAK", "out/")[0] == 0
    assert pathlib.Path("out/TEXT.TXT").read_bytes() == \
        old.replace(b"dawn", b"dusk")


def type1_archive(entries) -> bytes:
    """A Type1 archive of (name, bytes) entries, its data after the index."""
    index = b""
    offset = 8 + 16 * len(entries)
    for name, data in entries:
        index += name.ljust(8, b"\0") + struct.pack(
            "<HHHH", len(data) >> 16, len(data) & 0xFFFF, offset >> 16,
            offset & 0xFFFF)
        offset += len(data)
    return (b"VNTPACK" + bytes([len(entries)]) + index +
            b"".join(data for _, data in entries))


def test_extractall_makes_subdirectories_and_keeps_existing_files(
        tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    pathlib.Path("A.PAK").write_bytes(
        type1_archive([(b"BG\\S\\A.B", b"abcde"), (b"B.TXT", b"xyz")]))
    with file_divider.open("A.PAK") as archive:
        first = archive.extractall("new/out")
        assert [o.status for o in first] == ["written", "written"]
        assert files_under(tmp_path / "new") == {
            "out/BG/S/A.B": b"abcde", "out/B.TXT": b"xyz"}
        # Again over an edit: nothing is replaced, as TRNCUT1 --keep.
        pathlib.Path("new/out/B.TXT").write_bytes(b"edit")
        again = archive.extractall("new/out")
        assert [o.status for o in again] == ["kept", "kept"]
        assert pathlib.Path("new/out/B.TXT").read_bytes() == b"edit"
        status, report = run("TRNCUT1", "--keep", "--make-dirs", "A.PAK",
                             "new/out/")
        assert status == 1 and report.count(b"kept: its file exists\n") == 2
        assert [o.status for o in archive.extractall("new/out", keep=False)
                ] == ["written", "written"]
        assert pathlib.Path("new/out/B.TXT").read_bytes() == b"xyz"
        # A link where a directory would be is not followed.
        os.mkdir("elsewhere")
        os.mkdir("linked")
        os.symlink("../elsewhere", "linked/BG")
        with pytest.raises(file_divider.CannotWriteError) as raised:
            archive.extractall("linked")
        assert str(raised.value).endswith(
            "linked/BG is a link, which is not followed")
        assert [o.status for o in raised.value.outcomes] == [
            "stopped", "not_reached"]
        assert os.listdir("elsewhere") == []


def test_json_listing_agrees_with_the_module(archives, tmp_path):
    import json
    for format, path in archives:
        status, report = run(DIVIDERS[format], "--list", "--json", path,
                             cwd=tmp_path)
        lines = [json.loads(line) for line in report.decode().splitlines()]
        text_status, _ = run(DIVIDERS[format], "--list", path, cwd=tmp_path)
        assert status == text_status, path
        if "error" in lines[0]:
            assert len(lines) == 1 and status != 0, path
            continue
        with file_divider.open(path, format) as archive:
            head, entries = lines[0], lines[1:]
            assert (head["format"], head["size"], head["count"]) == (
                format, archive.size, len(archive)), path
            for entry, line in zip(archive, entries, strict=True):
                assert bytes.fromhex(line["raw_name"]) == entry.raw_name
                assert (line["index"], line["offset"], line["size"],
                        line["held"], line["cut_short"]) == (
                    entry.index, entry.offset, entry.size, entry.held,
                    entry.cut_short), path
                if entry.path is None or "\ufffd" in (line["path"] or ""):
                    assert entry.path is None or line["path"], path
                else:
                    assert line["path"] == entry.path, path
