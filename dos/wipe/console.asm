; The console layer the wipe relies on: start-up, cursor, text to standard output, the final
; clear. Coordinates are the console's: 1-based, column first.

        cpu     8086
        bits    16

; video: INT 10h, BP kept (some BIOSes change it in the scroll call).
;   in: AX, BX, CX, DX as the BIOS function takes them  out: as the BIOS returns them
video:
        push    bp
        int     0x10
        pop     bp
        ret

; console_start: a text mode ensured (modes 0 to 3 and 7 kept, any other switched to 3), the
; screen width and the attribute under the cursor (blink bit cleared) recorded.
;   out: [console_columns], [console_attribute]  clobbers: AX, BX
console_start:
        mov     ah, 0x0F
        call    video
        cmp     al, 3
        jbe     .text_mode
        cmp     al, 7
        je      .text_mode
        mov     ax, 0x0003
        call    video
.text_mode:
        mov     ah, 0x0F
        call    video
        mov     [console_columns], ah
        xor     bx, bx                  ; page 0
        mov     ah, 0x08
        call    video
        and     ah, 0x7F
        mov     [console_attribute], ah
        ret

; move_cursor: the hardware cursor of page 0 to (column, row) when column lies in 1 to the
; screen width and row in 1 to 25; otherwise nothing.
;   in: AX column, DX row (signed)  clobbers: AX, BX, DX
move_cursor:
        cmp     ax, 1
        jl      .off_screen
        mov     bl, [console_columns]
        xor     bh, bh
        cmp     ax, bx
        jg      .off_screen
        cmp     dx, 1
        jl      .off_screen
        cmp     dx, 25
        jg      .off_screen
        mov     dh, dl
        mov     dl, al
        sub     dx, 0x0101
        xor     bx, bx
        mov     ah, 0x02
        jmp     video
.off_screen:
        ret

; print_text: a 0-terminated text to standard output (shown at the cursor when that is the
; console; bytes of the redirection target otherwise).
;   in: SI text (not empty)  clobbers: AX, BX, CX, DX, SI
print_text:
        mov     dx, si
.scan:
        lodsb
        test    al, al
        jnz     .scan
        mov     cx, si
        sub     cx, dx
        dec     cx
        mov     bx, STDOUT
        dos_call DOS_WRITE
        ret

; print_at: move_cursor, then print_text.
;   in: AX column, DX row, SI text  clobbers: AX, BX, CX, DX, SI
print_at:
        call    move_cursor
        jmp     print_text

; clear_screen: the whole screen blank in the recorded attribute (scroll window up, line count
; 0), the cursor at the top-left corner.
;   clobbers: AX, BX, CX, DX
clear_screen:
%ifdef SCREEN_DUMP
        call    dump_screen
%endif
        mov     ax, 0x0600
        mov     bh, [console_attribute]
        xor     bl, bl
        xor     cx, cx
        mov     dh, 24
        mov     dl, [console_columns]
        dec     dl
        call    video
        xor     dx, dx
        xor     bx, bx
        mov     ah, 0x02
        jmp     video

%ifdef SCREEN_DUMP
; dump_screen: the test build's SCREEN.DMP in the current folder: the 4,000 bytes of the screen
; buffer the BIOS word names, then that segment (little-endian). Nothing when it cannot be made.
;   clobbers: AX, BX, CX, DX
dump_screen:
        xor     cx, cx
        mov     dx, dump_name
        dos_call DOS_CREATE
        jc      .done
        mov     [dump_handle], ax
        mov     byte [dump_open], 1
        xchg    bx, ax
        call    bios_video_segment
        mov     [dump_segment], ax
        push    ds
        mov     ds, ax
        xor     dx, dx
        mov     cx, 4000
        dos_call DOS_WRITE
        pop     ds
        mov     dx, dump_segment
        mov     cx, 2
        dos_call DOS_WRITE
        mov     byte [dump_open], 0
        dos_call DOS_CLOSE
.done:
        ret

; remove_dump: Ctrl-Break's cleanup: SCREEN.DMP closed and deleted while it is being written.
;   clobbers: AX, BX, DX
remove_dump:
        cmp     byte [dump_open], 0
        je      .done
        mov     bx, [dump_handle]
        dos_call DOS_CLOSE
        mov     dx, dump_name
        dos_call DOS_DELETE
.done:
        ret
%endif
