#!/usr/bin/python3
"""Replaces a text in one entry of an archive and rebuilds the archive in
place, as TRNCUT1 and TRNPACK1 would through divided files:

    samples/replace_text.py DATA.PAK TEXT.TXT dawn dusk
"""
import sys

import file_divider

archive_path, name, old, new = sys.argv[1:5]
with file_divider.open(archive_path) as archive:
    text = archive.read(name)
    if old.encode() not in text:
        sys.exit(f"{name} does not hold {old!r}")
    archive.rebuild({name: text.replace(old.encode(), new.encode())},
                    archive_path)
print(f"{archive_path}: {name} now says {new!r} for {old!r}")
