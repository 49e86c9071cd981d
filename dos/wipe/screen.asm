; The text screen module: direct cell writes into the screen buffer, boxes and the step delay.
; Coordinates are 0-based, row first; nothing is clipped or checked.

        cpu     8086
        bits    16

; bios_video_segment: the screen buffer's segment by the BIOS word at 0040:0063: 0xB000 for
; the monochrome port 0x3B4, 0xB800 for any other value.
;   out: AX segment  clobbers: -
bios_video_segment:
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

; select_video_segment: video_segment chosen by the BIOS word.
;   out: [video_segment]  clobbers: AX
select_video_segment:
        call    bios_video_segment
        mov     [video_segment], ax
        ret

; put_cells: each character of a 0-terminated text, ORed with text_attribute, stored into
; successive cells from (row, column) on; past column 79 the next row continues.
;   in: AX row, BX column (signed), SI text  clobbers: AX, BX, DX, SI, DI
put_cells:
        mov     dx, 160
        mul     dx
        shl     bx, 1
        add     ax, bx
        xchg    di, ax
        push    es
        mov     es, [video_segment]
        mov     dx, [text_attribute]
.cell:
        lodsb
        test    al, al
        jz      .done
        xor     ah, ah
        or      ax, dx
        stosw
        jmp     .cell
.done:
        pop     es
        ret

; step_delay: busy-waits while a 16-bit counter in memory counts from 0 up to 200.
;   clobbers: flags
step_delay:
        mov     word [delay_counter], 0
.count:
        cmp     word [delay_counter], 200
        jae     .done
        inc     word [delay_counter]
        jmp     .count
.done:
        ret

; fill_line: one line of a box in line_buffer: first, w - 2 copies of middle, last, a 0; last
; stands over first when w is 1.
;   in: AL first, AH middle, DL last, [box_width] w (1 to 81)  clobbers: AL, BX, CX, DI
fill_line:
        mov     di, line_buffer
        mov     cx, [box_width]
        mov     bx, di
        add     bx, cx
        mov     byte [bx], 0
        stosb
        mov     [bx - 1], dl
        sub     cx, 2
        jle     .done
        mov     al, ah
        rep     stosb
.done:
        ret

; put_line: line_buffer at (row, box_left).
;   in: AX row  clobbers: AX, BX, DX, SI, DI
put_line:
        mov     bx, [box_left]
        mov     si, line_buffer
        jmp     put_cells

; draw_box: a box with a fill (every box the wipe draws has one): the top line, each middle
; row whole (left edge, fill, right edge), the bottom line, in that order. The style is nine
; glyphs: top-left, top, top-right, right, bottom-right, bottom, bottom-left, left, fill.
;   in: AX top, BX left, CX bottom, DX right (inclusive, at most 81 wide), SI style
;   clobbers: AX, BX, CX, DX, SI, DI
draw_box:
        mov     [box_top], ax
        mov     [box_left], bx
        mov     [box_bottom], cx
        mov     [box_style], si
        sub     dx, bx
        inc     dx
        mov     [box_width], dx
        mov     ax, [si]                ; top-left, top
        mov     dl, [si + 2]            ; top-right
        call    fill_line
        mov     ax, [box_top]
        call    put_line
        mov     si, [box_style]
        mov     al, [si + 7]            ; left
        mov     ah, [si + 8]            ; fill
        mov     dl, [si + 3]            ; right
        call    fill_line
        mov     ax, [box_top]
.middle:
        inc     ax
        cmp     ax, [box_bottom]
        jge     .bottom
        push    ax
        call    put_line
        pop     ax
        jmp     .middle
.bottom:
        mov     si, [box_style]
        mov     al, [si + 6]            ; bottom-left
        mov     ah, [si + 5]            ; bottom
        mov     dl, [si + 4]            ; bottom-right
        call    fill_line
        mov     ax, [box_bottom]
        jmp     put_line
