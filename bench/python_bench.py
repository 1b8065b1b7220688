#!/usr/bin/python3
"""The Python module against the programs, from one Python process:

  L  listing N small Type1 archives with file_divider.open() against
     spawning `TRNCUT1 --list` once for each;
  R  reading every entry of one large Type1 archive with Archive.read()
     against TRNCUT1's first run (into an empty directory), and the copy of
     the same bytes into Python bytes objects alone, which read() adds to
     the system's read.

    bench/python_bench.py --bin build/release/bin --scratch DIR [--size MIB]
                          [--archives N] [--runs N] [--results FILE]

The archives are made with the module's own rebuild from samples/DATA.PAK.
Each figure is the median of --runs rounds (default 5), the contestants
alternating. Prints a Markdown section, and appends it to --results.
"""

import argparse
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import time

import file_divider

SAMPLE = pathlib.Path(__file__).resolve().parent.parent / "samples" / "DATA.PAK"


def small_archives(scratch: pathlib.Path, count: int) -> list:
    """count archives of four small entries each."""
    first = scratch / "small0.pak"
    with file_divider.open(SAMPLE) as sample:
        sample.rebuild({"LOGO.BMP": bytes(range(256)) * 8,
                        "MAP.DAT": b"map" * 700}, first)
    paths = [first]
    for i in range(1, count):
        paths.append(scratch / f"small{i}.pak")
        shutil.copyfile(first, paths[-1])
    return paths


def large_archive(scratch: pathlib.Path, mib: int) -> pathlib.Path:
    """A Type1 archive of about `mib` MiB in two large entries and two
    small, written from real bytes (not sparse)."""
    half = scratch / "half.bin"
    block = os.urandom(1 << 20)
    with open(half, "wb") as f:
        for _ in range(max(1, mib // 2)):
            f.write(block)
    path = scratch / "large.pak"
    with file_divider.open(SAMPLE) as sample:
        sample.rebuild({"LOGO.BMP": half, "MAP.DAT": half}, path)
    half.unlink()
    return path


def timed(action) -> float:
    start = time.perf_counter()
    action()
    return time.perf_counter() - start


def list_with_module(paths):
    for p in paths:
        with file_divider.open(p) as archive:
            archive.entries


def list_with_program(trncut1, paths):
    for p in paths:
        subprocess.run([trncut1, "--list", p], stdout=subprocess.DEVNULL,
                       check=True)


def read_with_module(path):
    with file_divider.open(path) as archive:
        for entry in archive:
            archive.read(entry)


def read_into_one_buffer(path):
    with file_divider.open(path) as archive:
        buffer = bytearray(max(entry.held for entry in archive))
        for entry in archive:
            archive.readinto(entry, buffer)


def copy_into_bytes(path):
    """The copy read() makes into a bytes object, without the system's read:
    the same sizes, from memory already read."""
    with file_divider.open(path) as archive:
        sizes = [entry.held for entry in archive]
    # Filled, so that its own pages are in memory before the clock starts.
    source = bytearray(b"\x5a") * max(sizes)
    view = memoryview(source)
    start = time.perf_counter()
    for size in sizes:
        bytes(view[:size])
    return time.perf_counter() - start


def divide_with_program(trncut1, path, out: pathlib.Path):
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir()
    os.sync()
    return timed(lambda: subprocess.run(
        [trncut1, path, str(out) + "/"], stdout=subprocess.DEVNULL,
        check=True))


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--scratch", required=True)
    parser.add_argument("--size", type=int, default=1024)
    parser.add_argument("--archives", type=int, default=500)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--results")
    args = parser.parse_args()
    trncut1 = str(pathlib.Path(args.bin) / "TRNCUT1")
    scratch = pathlib.Path(args.scratch) / "python"
    shutil.rmtree(scratch, ignore_errors=True)
    scratch.mkdir(parents=True)
    try:
        paths = small_archives(scratch, args.archives)
        module_list, program_list = [], []
        for _ in range(args.runs):
            module_list.append(timed(lambda: list_with_module(paths)))
            program_list.append(timed(lambda: list_with_program(trncut1,
                                                                paths)))
        large = large_archive(scratch, args.size)
        size_mib = large.stat().st_size / (1 << 20)
        reads, reuses, copies, divides = [], [], [], []
        for _ in range(args.runs):
            os.sync()
            reads.append(timed(lambda: read_with_module(large)))
            reuses.append(timed(lambda: read_into_one_buffer(large)))
            copies.append(copy_into_bytes(large))
            divides.append(divide_with_program(trncut1, large,
                                               scratch / "out"))
            shutil.rmtree(scratch / "out")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    m = statistics.median
    lines = [
        "## Python module",
        "",
        f"Made by `bench/python_bench.py` with Python {sys.version.split()[0]}"
        f" on {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())};"
        f" medians of {args.runs} rounds.",
        "",
        "| workload | module s | program s | module ÷ program |",
        "|---|---|---|---|",
        f"| L: list {args.archives} archives of 4 entries | {m(module_list):.3f}"
        f" | {m(program_list):.3f} (spawning `TRNCUT1 --list`) |"
        f" {m(module_list) / m(program_list):.3f} |",
        f"| R: read every entry of {size_mib:.0f} MiB | {m(reads):.3f} |"
        f" {m(divides):.3f} (`TRNCUT1` first run) |"
        f" {m(reads) / m(divides):.3f} |",
        f"| R with `readinto()` into one reused buffer | {m(reuses):.3f} |"
        f" {m(divides):.3f} | {m(reuses) / m(divides):.3f} |",
        "",
        f"The copy into Python objects: making bytes objects of R's sizes and"
        f" filling them from memory already read, with no read at all, takes"
        f" {m(copies):.3f} s ({size_mib / max(m(copies), 1e-9):.0f} MiB/s),"
        f" most of it the kernel's first touch of their new pages; read()"
        f" less readinto() is {m(reads) - m(reuses):.3f} s. Target:"
        f" read() at most the program's time plus that copy,"
        f" {m(divides) + m(copies):.3f} s:"
        f" {'met' if m(reads) <= m(divides) + m(copies) else 'missed'}.",
        "",
    ]
    text = "\n".join(lines)
    print(text)
    if args.results:
        with open(args.results, "a") as f:
            f.write("\n" + text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
