#!/usr/bin/env python3
"""The 8086-only check of the DOS programs.

  check_8086.py sources DIR            every .asm under DIR opens with `cpu 8086` and no source
                                       (.asm, .inc) names another processor
  check_8086.py program EXE [--listing LST] [--max-bytes N]
                                       EXE's code, followed from its entry point through every
                                       jump and call, and from the handlers it installs with
                                       INT 21h function 25h, holds only 8086 instructions; with
                                       the nasm listing, so does every instruction line of its
                                       .text section (code reached only through a table of
                                       addresses included)
  check_8086.py rejects EXE            the same walk finds an instruction of a later processor
                                       (the check's own proof on a 386 program)
  check_8086.py self-test              each later instruction of a table, assembled into a
                                       small program, is caught; each 8086 one passes

Exit status 0 when the check holds, 1 when it fails, 2 on a usage error.
"""

import os
import re
import struct
import subprocess
import sys
import tempfile

import capstone

# Prefixes an 8086 knows: segment overrides ES, CS, SS, DS, LOCK, REPNE, REP.
PREFIXES_8086 = {0x26, 0x2E, 0x36, 0x3E, 0xF0, 0xF2, 0xF3}
# FS, GS, operand size, address size: 386.
PREFIXES_LATER = {0x64: "FS prefix", 0x65: "GS prefix", 0x66: "operand-size prefix",
                  0x67: "address-size prefix"}
# First opcode bytes no 8086 program may hold (after its prefixes).
OPCODES_LATER = {
    0x0F: "two-byte opcode (286/386; POP CS on an 8086)",
    0x60: "PUSHA (186)", 0x61: "POPA (186)", 0x62: "BOUND (186)", 0x63: "ARPL (286)",
    0x68: "PUSH imm16 (186)", 0x69: "IMUL imm16 (186)", 0x6A: "PUSH imm8 (186)",
    0x6B: "IMUL imm8 (186)", 0x6C: "INSB (186)", 0x6D: "INSW (186)", 0x6E: "OUTSB (186)",
    0x6F: "OUTSW (186)", 0xC0: "shift by imm8 (186)", 0xC1: "shift by imm8 (186)",
    0xC8: "ENTER (186)", 0xC9: "LEAVE (186)", 0xD6: "SALC (undocumented)",
    0xF1: "undefined opcode F1",
}
for b in range(0xD8, 0xE0):
    OPCODES_LATER[b] = "coprocessor instruction (needs an 8087)"

CONDITIONAL = {"jo", "jno", "jb", "jae", "je", "jne", "jbe", "ja", "js", "jns", "jp", "jnp",
               "jl", "jge", "jle", "jg", "loop", "loope", "loopne", "jcxz"}


class Image:
    """The load image of an MZ program and its entry point (offsets into the image)."""

    def __init__(self, data):
        if data[:2] not in (b"MZ", b"ZM"):
            raise ValueError("not an MZ executable")
        last, pages, relocations, header_paragraphs = struct.unpack_from("<4H", data, 2)
        ip, cs = struct.unpack_from("<2H", data, 20)
        size = pages * 512 - (512 - last if last else 0)
        self.code = data[header_paragraphs * 16:size]
        # Where the code segment starts, in image bytes: 16-bit targets are offsets from it. CS
        # may lie before the image (a segment relative to the load segment wraps around).
        self.base = cs * 16 if cs < 0x8000 else cs * 16 - 0x100000
        self.entry = self.base + ip
        self.relocations = relocations


def instruction_fault(insn):
    """What makes the decoded instruction a later processor's, or None."""
    raw = bytes(insn.bytes)
    i = 0
    while i < len(raw) and (raw[i] in PREFIXES_8086 or raw[i] in PREFIXES_LATER):
        if raw[i] in PREFIXES_LATER:
            return PREFIXES_LATER[raw[i]]
        i += 1
    if i >= len(raw):
        return "prefix without an instruction"
    op = raw[i]
    if op in OPCODES_LATER:
        return OPCODES_LATER[op]
    modrm = raw[i + 1] if i + 1 < len(raw) else None
    if op in (0x8C, 0x8E) and modrm is not None and (modrm >> 3) & 7 >= 4:
        return "MOV with segment register FS or GS (386)"
    if op == 0xFF and modrm is not None and (modrm >> 3) & 7 == 7:
        return "undefined opcode FF /7"
    if op == 0xFE and modrm is not None and (modrm >> 3) & 7 >= 2:
        return "undefined opcode FE /%d" % ((modrm >> 3) & 7)
    return None


def immediate(insn):
    ops = insn.operands
    if len(ops) == 1 and ops[0].type == capstone.x86.X86_OP_IMM:
        return ops[0].imm & 0xFFFF
    return None


def walk(image):
    """Follows the code from the entry point; returns (faults, instructions seen, notes)."""
    md = capstone.Cs(capstone.CS_ARCH_X86, capstone.CS_MODE_16)
    md.detail = True
    todo = [image.entry]
    seen = set()
    faults = []
    notes = []
    count = 0
    base = image.base
    while todo:
        at = todo.pop()
        registers = {}
        while True:
            if at in seen:
                break
            if at < 0 or at >= len(image.code):
                notes.append("flow leaves the image at %05Xh" % at)
                break
            seen.add(at)
            # Decoded at its offset in the code segment, so that jump targets come out as offsets.
            insns = list(md.disasm(image.code[at:at + 16], (at - base) & 0xFFFF, 1))
            if not insns:
                faults.append((at, image.code[at:at + 4].hex(), "no instruction decodes here"))
                break
            insn = insns[0]
            count += 1
            fault = instruction_fault(insn)
            if fault:
                faults.append((at, "%s %s" % (insn.mnemonic, insn.op_str), fault))
                break
            name = insn.mnemonic
            nxt = at + insn.size
            target = immediate(insn)
            track(registers, insn)
            if name == "jmp":
                if target is not None and insn.bytes[0] in (0xE9, 0xEB):
                    at = base + (target & 0xFFFF)
                    continue
                notes.append("%s %s at %05Xh not followed" % (name, insn.op_str, at))
                break
            if name in CONDITIONAL:
                todo.append(base + (target & 0xFFFF))
                at = nxt
                continue
            if name == "call":
                if target is not None and insn.bytes[0] == 0xE8:
                    todo.append(base + (target & 0xFFFF))
                else:
                    notes.append("%s %s at %05Xh not followed" % (name, insn.op_str, at))
                at = nxt
                continue
            if name in ("ret", "retf", "iret", "hlt"):
                break
            if name == "int":
                number = target
                if number == 0x20:
                    break
                if number == 0x21:
                    ah = registers.get("ah")
                    if ah == 0x25 and "dx" in registers:
                        todo.append(base + registers["dx"])
                    if ah in (0x4C, 0x00, 0x31):
                        break
                registers.clear()
            at = nxt
    return faults, count, notes


def track(registers, insn):
    """The immediates last moved into AH, AX and DX, for the INT 21h calls of the walk."""
    ops = insn.operands
    if insn.mnemonic == "mov" and len(ops) == 2 and ops[0].type == capstone.x86.X86_OP_REG:
        reg = insn.reg_name(ops[0].reg)
        if ops[1].type == capstone.x86.X86_OP_IMM:
            value = ops[1].imm & 0xFFFF
            if reg == "ax":
                registers["ah"] = value >> 8
            elif reg == "ah":
                registers["ah"] = value & 0xFF
            elif reg == "dx":
                registers["dx"] = value
            return
        for name in ("ax", "ah", "dx"):
            if reg == name:
                registers.pop("ah" if name != "dx" else "dx", None)
        return
    if ops and ops[0].type == capstone.x86.X86_OP_REG:
        reg = insn.reg_name(ops[0].reg)
        if reg in ("ax", "ah", "al") and reg != "al":
            registers.pop("ah", None)
        if reg in ("dx", "dl", "dh"):
            registers.pop("dx", None)


DATA_DIRECTIVES = {"db", "dw", "dd", "dq", "dt", "times", "resb", "resw", "resd", "resq", "incbin",
                   "equ", "align", "alignb"}
# Line number, offset, the bytes (addresses that the link would fix in brackets or parentheses),
# a dash when the bytes go on in the next line, the macro depth, the source.
LISTING_LINE = re.compile(r"^\s*\d+ ([0-9A-F]{8}) ([0-9A-F\[\]()]+)(-?)\s+(?:<\d+>)?(.*)$")
SECTION_LINE = re.compile(r"^\s*(?:\[\s*)?(section|segment|absolute)\s*(\S*)", re.IGNORECASE)


def listing_instructions(path):
    """(offset, byte count or None, source) of each instruction line of the listing's .text."""
    found = []
    in_text = True
    for line in open(path, encoding="latin-1"):
        body = line[40:] if len(line) > 40 else ""
        m = SECTION_LINE.match(body.split(";")[0]) if body else None
        if m:
            in_text = m.group(1).lower() != "absolute" and m.group(2).lower() == ".text"
            continue
        m = LISTING_LINE.match(line)
        if not m or not in_text:
            continue
        source = m.group(4).split(";")[0].strip()
        words = source.replace(":", ": ").split()
        while words and words[0].endswith(":"):
            words = words[1:]
        if not words or words[0].lower() in DATA_DIRECTIVES or (
                len(words) > 1 and words[1].lower() in DATA_DIRECTIVES):
            continue
        digits = re.sub(r"[^0-9A-F]", "", m.group(2))
        size = None if m.group(3) else len(digits) // 2
        found.append((int(m.group(1), 16), size, source))
    return found


def scan_listing(image, path):
    md = capstone.Cs(capstone.CS_ARCH_X86, capstone.CS_MODE_16)
    md.detail = True
    faults = []
    lines = listing_instructions(path)
    for offset, size, source in lines:
        # One line may hold more than one instruction: nasm makes a conditional jump that does
        # not reach into the opposite condition over a near jump.
        at = image.base + offset
        end = at + (size if size is not None else 1)
        while at < end:
            insns = list(md.disasm(image.code[at:at + 16], at, 1))
            if not insns:
                faults.append((at, source, "no instruction decodes here"))
                break
            fault = instruction_fault(insns[0])
            if fault:
                faults.append((at, source, fault))
                break
            at += insns[0].size
        else:
            if size is not None and at != end:
                faults.append((at, source, "the listing's bytes end within an instruction"))
    return faults, len(lines)


def check_program(path, max_bytes=None, expect_reject=False, listing=None):
    data = open(path, "rb").read()
    image = Image(data)
    faults, count, notes = walk(image)
    listed = 0
    if listing:
        listing_faults, listed = scan_listing(image, listing)
        faults += listing_faults
    name = os.path.basename(path)
    for note in notes:
        print("%s: note: %s" % (name, note))
    if expect_reject:
        if faults:
            at, text, why = faults[0]
            print("%s: rejected as it should be: %05Xh %s: %s" % (name, at, text, why))
            return 0
        print("%s: %d instructions walked and nothing later than 8086 found" % (name, count))
        return 1
    status = 0
    for at, text, why in faults:
        print("%s: %05Xh %s: %s" % (name, at, text, why))
        status = 1
    if image.relocations:
        print("%s: %d relocations (the programs use none)" % (name, image.relocations))
        status = 1
    if max_bytes is not None and len(data) > max_bytes:
        print("%s: %d bytes, more than %d" % (name, len(data), max_bytes))
        status = 1
    if status == 0:
        extra = ", %d instruction lines of its listing" % listed if listing else ""
        print("%s: %d bytes, %d instructions walked%s, 8086 only" % (name, len(data), count, extra))
    return status


CPU_LINE = re.compile(r"^\s*cpu\s+(\S+)", re.IGNORECASE)
CODE_LINE = re.compile(r"^\s*[^;\s%]")


def check_sources(folder):
    status = 0
    found = 0
    for root, _, files in os.walk(folder):
        for f in sorted(files):
            if not f.endswith((".asm", ".inc")):
                continue
            path = os.path.join(root, f)
            first = None
            for number, line in enumerate(open(path, encoding="latin-1"), 1):
                m = CPU_LINE.match(line)
                if m:
                    if m.group(1).lower() != "8086":
                        print("%s:%d: cpu %s" % (path, number, m.group(1)))
                        status = 1
                    if first is None:
                        first = "cpu"
                elif first is None and CODE_LINE.match(line) and f.endswith(".asm"):
                    first = line.strip()
                    first_number = number
            if f.endswith(".asm"):
                found += 1
                if first != "cpu":
                    where = "%s:%d: %s" % (path, first_number, first) if first else path
                    print("%s: the source does not open with cpu 8086 (%s)" % (path, where))
                    status = 1
    if status == 0:
        print("%d sources under %s open with cpu 8086 and name no other processor" % (found, folder))
    return status


LATER = ["push 1", "pusha", "popa", "shl ax, 3", "imul ax, bx, 3", "enter 4, 0", "leave",
         "bound ax, [bx]", "insb", "outsw", "push word 0x1234", "movzx ax, bl", "setc al",
         "mov eax, 1", "mov ax, [ebx]", "mov ax, [fs:bx]", "mov fs, ax", "mov ax, gs",
         "jc near $ + 0x200", "bt ax, 1", "fld dword [bx]", "lgdt [bx]", "smsw ax",
         "shld ax, bx, 1", "cwde", "xor eax, eax", "push fs", "pop gs"]
EARLY = ["mov ax, 1", "shl ax, 1", "shl ax, cl", "push ax", "mul bx", "rep movsb", "xlatb",
         "lodsb", "les di, [bx]", "mov [es:di], ax", "cmp word [bp + si + 4], 3", "jc $ + 4",
         "loop $", "in al, dx", "out 0x40, al", "aam", "das", "int 0x10"]


def assemble(body, cpu, listing=None):
    """A small MZ program: the body, then the exit call (and its nasm listing, when asked)."""
    source = """
        cpu %s
        bits 16
        section .header start=0
        db "MZ"
        dw (image_end - image + 32) %% 512, (image_end - image + 32 + 511) / 512, 0, 2, 64, 64
        dw 0, 0x400, 0, 0, 0, 0x1C, 0, 0, 0
        section .text follows=.header vstart=0
image:
        %s
        mov ax, 0x4C00
        int 0x21
image_end:
""" % (cpu, body)
    with tempfile.TemporaryDirectory() as d:
        src = os.path.join(d, "t.asm")
        out = os.path.join(d, "t.exe")
        open(src, "w").write(source)
        subprocess.run(["nasm", "-f", "bin", "-o", out, src] + (["-l", listing] if listing else []),
                       check=True)
        return open(out, "rb").read()


def self_test():
    status = 0
    with tempfile.TemporaryDirectory() as d:
        for body, cpu, want_fault in [(b, "386", True) for b in LATER] + \
                                     [(b, "8086", False) for b in EARLY]:
            path = os.path.join(d, "T.EXE")
            open(path, "wb").write(assemble(body, cpu))
            faults, _, _ = walk(Image(open(path, "rb").read()))
            if bool(faults) != want_fault:
                print("self-test: %r: %s" % (body, "not caught" if want_fault else str(faults)))
                status = 1
    # A later instruction reached only through a conditional jump, a call, and an installed
    # interrupt handler.
    for body in ["jc .x\n mov ax, 1\n.x: movzx ax, al",
                 "call .x\n jmp .y\n.x: pusha\n ret\n.y:",
                 "mov dx, .h\n mov ax, 0x2523\n int 0x21\n jmp .y\n.h: push 3\n iret\n.y:"]:
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "T.EXE")
            open(path, "wb").write(assemble(body, "386"))
            faults, _, _ = walk(Image(open(path, "rb").read()))
            if not faults:
                print("self-test: %r: not caught" % body)
                status = 1
    # Code reached only through a table of addresses: the walk cannot see it, the listing can.
    body = "mov bx, 0\n jmp [cs:table + bx]\ntable: dw .x\n.x: movzx ax, al\n jmp .y\n.y:"
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "T.EXE")
        lst = os.path.join(d, "T.LST")
        open(path, "wb").write(assemble(body, "386", lst))
        image = Image(open(path, "rb").read())
        if walk(image)[0] or not scan_listing(image, lst)[0]:
            print("self-test: the table-dispatched instruction is not told apart")
            status = 1
        good = os.path.join(d, "G.EXE")
        open(good, "wb").write(assemble("\n".join(EARLY), "8086", lst))
        faults, lines = scan_listing(Image(open(good, "rb").read()), lst)
        if faults or lines != len(EARLY) + 2:
            print("self-test: the listing of 8086 lines: %d lines, %s" % (lines, faults))
            status = 1
    if status == 0:
        print("self-test: %d later instructions caught, %d 8086 ones passed, 3 reached by flow, "
              "1 through a table by the listing" % (len(LATER), len(EARLY)))
    return status


def main(argv):
    if len(argv) >= 3 and argv[1] == "sources":
        return check_sources(argv[2])
    if len(argv) >= 3 and argv[1] == "program":
        options = dict(zip(argv[3::2], argv[4::2]))
        if len(argv) % 2 == 0 or set(options) - {"--max-bytes", "--listing"}:
            print(__doc__, file=sys.stderr)
            return 2
        max_bytes = int(options["--max-bytes"]) if "--max-bytes" in options else None
        return check_program(argv[2], max_bytes, listing=options.get("--listing"))
    if len(argv) == 3 and argv[1] == "rejects":
        return check_program(argv[2], expect_reject=True)
    if len(argv) == 2 and argv[1] == "self-test":
        return self_test()
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
