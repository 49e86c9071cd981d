; BREAKIN.COM: stays resident and, at the eighth write to a file (a handle above the standard
; five), calls INT 23h as DOS does when it sees Ctrl-Break, before the write is made. The tests
; load it ahead of a program to break that program in the middle of its work.

        cpu     8086
        org     0x100

start:
        jmp     install

old_int21:
        dd      0
writes:
        dw      0

; INT 21h: counts writes to files; the eighth one is broken off.
hook:
        cmp     ah, 0x40
        jne     .chain
        cmp     bx, 5
        jb      .chain
        inc     word [cs:writes]
        cmp     word [cs:writes], 8
        jne     .chain
        int     0x23
.chain:
        jmp     far [cs:old_int21]

install:
        mov     ax, 0x3521
        int     0x21
        mov     [old_int21], bx
        mov     [old_int21 + 2], es
        mov     dx, hook
        mov     ax, 0x2521
        int     0x21
        mov     dx, (install - start + 0x100 + 15) / 16
        mov     ax, 0x3100
        int     0x21
