#!/usr/bin/env python3
"""Prints each shipped program's size and the three biggest contributors from its link map.

    bench/size/report.py BUILD_DIR [PEER_BUILD_DIR]

A contributor is one input file of the link (an object file, or a member of an archive), with
the bytes it puts into the program file: every allocated section but zero-filled storage. With a
peer build the program sizes are printed side by side.
"""
import os
import re
import sys
from collections import defaultdict

PROGRAMS = [
    ("zum-extractor", "extractor/zum-extractor"),
    ("wipe", "wipe/wipe"),
    ("zum", "archiver/zum"),
    ("SUITE", "distribution/SUITE"),
    ("GALLERY", "distribution/GALLERY"),
    ("ZUMSFX.EXE", "dos/ZUMSFX.EXE"),
    ("WIPE.EXE", "dos/WIPE.EXE"),
]

# An input section line of a GNU ld map: " .text.name  0xADDRESS  0xSIZE  file", with the
# section name on a line of its own when it is long.
SECTION = re.compile(r"^ (\.\S+)?\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")
ZERO_FILLED = (".bss", ".tbss", "COMMON")
NOT_LOADED = (".comment", ".note.GNU-stack", ".debug", ".gnu.build.attributes", ".gnu_debuglink")


def contributors(map_path):
    sizes = defaultdict(int)
    output_section = None
    pending = None
    in_memory_map = False
    with open(map_path, errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("Linker script and memory map"):
                in_memory_map = True
                continue
            if not in_memory_map:
                continue
            if line.startswith(".") or line.startswith("COMMON"):
                output_section = line.split()[0]
                continue
            if output_section is None:
                continue
            if output_section.startswith(ZERO_FILLED) or output_section.startswith(NOT_LOADED):
                continue
            m = SECTION.match(line)
            if m is None:
                single = line.strip()
                pending = single if line.startswith(" .") and len(single.split()) == 1 else None
                continue
            name = m.group(1) or pending
            pending = None
            if name is None or name.startswith(ZERO_FILLED) or name.startswith(NOT_LOADED):
                continue
            size = int(m.group(3), 16)
            if size:
                sizes[short_name(m.group(4).strip())] += size
    return sorted(sizes.items(), key=lambda item: -item[1])


def short_name(path):
    # "/usr/lib/x86_64-linux-musl/libc.a(printf.o)" -> "libc.a(printf.o)"
    m = re.match(r"^(.*?)(\(.*\))?$", path)
    return os.path.basename(m.group(1)) + (m.group(2) or "")


def size_of(build, relative):
    path = os.path.join(build, relative)
    return os.path.getsize(path) if os.path.exists(path) else None


def kb(n):
    return "-" if n is None else f"{n:,}"


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    build = sys.argv[1]
    peer = sys.argv[2] if len(sys.argv) == 3 else None
    header = f"{'program':<14} {'bytes':>11}"
    if peer:
        header += f" {'peer bytes':>11} {'ratio':>6}"
    print(header)
    for name, relative in PROGRAMS:
        ours = size_of(build, relative)
        row = f"{name:<14} {kb(ours):>11}"
        if peer:
            theirs = size_of(peer, relative)
            ratio = f"{ours / theirs:.3f}" if ours and theirs else "-"
            row += f" {kb(theirs):>11} {ratio:>6}"
        print(row)
        map_path = os.path.join(build, relative + ".map")
        if os.path.exists(map_path):
            for contributor, size in contributors(map_path)[:3]:
                print(f"    {size:>9,}  {contributor}")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except BrokenPipeError:
        sys.exit(0)
