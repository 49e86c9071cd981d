; SCRTOOL.COM, a test tool: sets up the screen before a program and records it after one. The
; letters of the command tail are done in order:
;   g  video mode 0x13 (graphics)          f  video mode 1 (40 x 25 text)
;   c  every cell of the text buffer a different character and attribute, the cursor at
;      column 5 of row 7 (0-based), on a cell whose attribute has the blink bit set
;   d  SCREEN.OUT in the current folder: the 4,000 bytes of the text buffer the BIOS word at
;      0040:0063 names, the cursor (row, column) of page 0, the video mode and the width

        cpu     8086
        bits    16
        org     0x100

        cld
        mov     si, 0x81
.next:
        lodsb
        cmp     al, 13
        je      .done
        cmp     al, 'g'
        jne     .not_g
        mov     ax, 0x0013
        int     0x10
.not_g:
        cmp     al, 'f'
        jne     .not_f
        mov     ax, 0x0001
        int     0x10
.not_f:
        cmp     al, 'c'
        jne     .not_c
        call    fill
.not_c:
        cmp     al, 'd'
        jne     .next
        call    dump
        jmp     .next
.done:
        mov     ax, 0x4C00
        int     0x21

; AX = the text buffer's segment.
segment_of_screen:
        push    es
        mov     ax, 0x40
        mov     es, ax
        mov     ax, 0xB800
        cmp     word [es:0x63], 0x3B4
        jne     .colour
        mov     ah, 0xB0
.colour:
        pop     es
        ret

fill:
        push    si
        call    segment_of_screen
        mov     es, ax
        xor     di, di
        mov     cx, 2000
        xor     bx, bx
.cell:
        mov     al, bl
        mov     ah, bl
        add     ah, bh
        stosw
        inc     bl
        jnz     .same
        add     bh, 37
.same:
        loop    .cell
        ; the cell under the cursor: 'X' with a blinking attribute
        mov     word [es:(7 * 80 + 5) * 2], 0xCE58
        push    ds
        pop     es
        mov     ah, 0x02
        xor     bx, bx
        mov     dx, 0x0705
        int     0x10
        pop     si
        mov     al, 'c'
        ret

dump:
        push    si
        mov     ah, 0x03
        xor     bx, bx
        int     0x10
        mov     [cursor], dh
        mov     [cursor + 1], dl
        mov     ah, 0x0F
        int     0x10
        mov     [mode], ax
        mov     ah, 0x3C
        xor     cx, cx
        mov     dx, name
        int     0x21
        jc      .failed
        mov     bx, ax
        call    segment_of_screen
        push    ds
        mov     ds, ax
        xor     dx, dx
        mov     cx, 4000
        mov     ah, 0x40
        int     0x21
        pop     ds
        mov     dx, cursor
        mov     cx, 4
        mov     ah, 0x40
        int     0x21
        mov     ah, 0x3E
        int     0x21
.failed:
        pop     si
        mov     al, 'd'
        ret

name    db      "SCREEN.OUT", 0
cursor  db      0, 0
mode    dw      0
