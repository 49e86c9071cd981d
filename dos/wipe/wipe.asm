; WIPE.EXE: clears the text screen with an animation. An arrow runs a shrinking rectangular
; spiral of eleven rings over the screen and erases what it passes, six double-lined boxes grow
; out of the centre, and the screen is cleared. Assembled with -DSCREEN_DUMP it is WIPEDUMP.EXE,
; the test build that leaves the screen before its final clear in SCREEN.DMP.
;
; One segment holds code, data and stack; DS = ES = SS = CS throughout, except where a routine
; says otherwise. The spiral's corner glyphs and tail erasures go through the console (1-based,
; column first), the moving arrow straight into the screen buffer (0-based, row first).

        cpu     8086
        bits    16

%include "common/mz.inc"
%include "common/dos.inc"

STACK_BYTES             equ     1024
BREAK_EXIT_LEVEL        equ     3       ; the exit level of a run Ctrl-Break ended

        section .header start=0
        mz_header image_end - image_start, (stack_top - image_end + 15) / 16, \
                  (stack_top - image_end + 15) / 16, stack_top, start

        section .text follows=.header vstart=0
image_start:

; start: the process. DOS enters with DS = ES = the segment prefix, CS:IP and SS:SP from the
; header.
start:
        push    cs
        pop     ds
        push    cs
        pop     es
        cld
        call    take_interrupts
        call    console_start
        call    run_spiral
        call    grow_boxes
        call    clear_screen
        dos_exit 0

; take_interrupts: Ctrl-Break ends the program with its exit level; a critical error fails the
; DOS call that met it (DOS 3 and later) or is ignored (DOS 2 knows no failing).
;   clobbers: AX, DX
take_interrupts:
        dos_call DOS_VERSION
        cmp     al, 3
        jae     .vectors
        mov     byte [critical_answer], 0
.vectors:
        mov     dx, break_handler
        mov     ax, (DOS_SET_VECTOR << 8) | 0x23
        int     0x21
        mov     dx, critical_handler
        mov     ax, (DOS_SET_VECTOR << 8) | 0x24
        int     0x21
        ret

; break_handler: INT 23h, entered from within a DOS call with any DS. DOS restores both vectors
; from the segment prefix at exit.
break_handler:
%ifdef SCREEN_DUMP
        push    cs
        pop     ds
        call    remove_dump
%endif
        dos_exit BREAK_EXIT_LEVEL

; critical_handler: INT 24h, the answer for the DOS call that met a critical error.
critical_handler:
        mov     al, [cs:critical_answer]
        iret

; run_spiral: rings while ring_y is not 12 (eleven rings).
;   clobbers: AX, BX, CX, DX, SI, DI
run_spiral:
        cmp     word [ring_y], 12
        je      .done
        call    top_leg
        call    right_leg
        call    bottom_leg
        call    left_leg
        sub     word [ring_right], 2
        dec     word [ring_bottom]
        inc     word [ring_y]
        add     word [ring_x], 2
        jmp     run_spiral
.done:
        ret

; top_leg: the right arrow at (x, y), then moving along row y to column right - 1 with the cell
; behind it blanked; the last cell blanked and a down arrow at (right, y).
;   out: [leg_c] = right  clobbers: AX, BX, CX, DX, SI, DI
top_leg:
        mov     ax, [ring_x]
        mov     dx, [ring_y]
        mov     si, ring_start_arrow
        call    print_at
        call    select_video_segment
        mov     ax, [ring_x]
        inc     ax
        mov     [leg_c], ax
.step:
        mov     bx, [leg_c]
        cmp     bx, [ring_right]
        jge     .corner
        dec     bx
        dec     bx
        mov     ax, [ring_y]
        dec     ax
        mov     si, top_step
        call    put_cells
        call    step_delay
        inc     word [leg_c]
        jmp     .step
.corner:
        mov     ax, [leg_c]
        dec     ax
        mov     dx, [ring_y]
        mov     si, top_tail_erase
        call    print_at
        mov     ax, [leg_c]
        mov     dx, [ring_y]
        mov     si, first_corner_arrow
        jmp     print_at

; right_leg: a two-cell down arrow descends columns c and c + 1 from row y + 1 to bottom - 1,
; the two cells above it blanked; the last two blanked.
;   out: [leg_r] = bottom  clobbers: AX, BX, CX, DX, SI, DI
right_leg:
        mov     ax, [ring_y]
        inc     ax
        mov     [leg_r], ax
.step:
        mov     ax, [leg_r]
        cmp     ax, [ring_bottom]
        jge     .end
        dec     ax
        mov     bx, [leg_c]
        dec     bx
        mov     si, right_arrow
        call    put_cells
        mov     ax, [leg_r]
        dec     ax
        dec     ax
        mov     bx, [leg_c]
        dec     bx
        mov     si, right_erase
        call    put_cells
        call    step_delay
        inc     word [leg_r]
        jmp     .step
.end:
        mov     ax, [leg_c]
        mov     dx, [leg_r]
        dec     dx
        mov     si, right_tail_erase
        jmp     print_at

; bottom_leg: a left arrow at (c, r), then moving left along row r to column x + 2 with the
; cell to its right blanked; columns x + 1 and x + 2 blanked and a two-cell up arrow at x.
;   out: [leg_k] = x  clobbers: AX, BX, CX, DX, SI, DI
bottom_leg:
        mov     ax, [leg_c]
        mov     dx, [leg_r]
        mov     si, second_corner_arrow
        call    print_at
        mov     ax, [leg_c]
        dec     ax
        mov     [leg_k], ax
.step:
        mov     bx, [leg_k]
        cmp     bx, [ring_x]
        jle     .corner
        mov     ax, [leg_r]
        dec     ax
        mov     si, bottom_step
        call    put_cells
        call    step_delay
        dec     word [leg_k]
        jmp     .step
.corner:
        mov     ax, [leg_k]
        inc     ax
        mov     dx, [leg_r]
        mov     si, bottom_tail_erase
        call    print_at
        mov     ax, [leg_k]
        mov     dx, [leg_r]
        mov     si, third_corner_arrow
        jmp     print_at

; left_leg: the two-cell up arrow rises columns k and k + 1 from row r - 1 to y + 1, the two
; cells below it blanked; the last two blanked.
;   clobbers: AX, BX, CX, DX, SI, DI
left_leg:
        mov     ax, [leg_r]
        dec     ax
        mov     [leg_q], ax
.step:
        mov     ax, [leg_q]
        cmp     ax, [ring_y]
        jle     .end
        dec     ax
        mov     bx, [leg_k]
        dec     bx
        mov     si, left_arrow
        call    put_cells
        mov     ax, [leg_q]
        mov     bx, [leg_k]
        dec     bx
        mov     si, left_erase
        call    put_cells
        call    step_delay
        dec     word [leg_q]
        jmp     .step
.end:
        mov     ax, [leg_k]
        mov     dx, [leg_q]
        inc     dx
        mov     si, left_tail_erase
        jmp     print_at

; grow_boxes: the six double-lined boxes, bright white on black, box n (from 0) from (11 - 2n,
; 35 - 5n) to (13 + 2n, 45 + 5n), with no delay between them.
;   clobbers: AX, BX, CX, DX, SI, DI
grow_boxes:
        mov     word [text_attribute], 0x0F00
        mov     word [box_number], 0
.box:
        mov     dx, [box_number]
        shl     dx, 1                   ; 2n
        mov     ax, 11
        sub     ax, dx
        mov     cx, 13
        add     cx, dx
        mov     bx, dx
        shl     bx, 1
        add     bx, [box_number]        ; 5n
        mov     dx, 45
        add     dx, bx
        neg     bx
        add     bx, 35
        mov     si, double_line
        call    draw_box
        inc     word [box_number]
        cmp     word [box_number], 6
        jb      .box
        ret

%include "wipe/console.asm"
%include "wipe/screen.asm"

; Initialised data.

video_segment           dw      0xB800
text_attribute          dw      0x0700
; The ring, in console coordinates: left column, top row, the left column of the right-hand
; track, the bottom row.
ring_x                  dw      1
ring_y                  dw      1
ring_right              dw      80
ring_bottom             dw      24
critical_answer         db      3       ; fail

; The glyphs (code page 437: 0x10 right, 0x1F down, 0x11 left, 0x1E up triangle).
ring_start_arrow        db      0x10, 0
top_step                db      0x20, 0x10, 0
top_tail_erase          db      0x20, 0
first_corner_arrow      db      0x1F, 0
right_arrow             db      0x1F, 0x1F, 0
second_corner_arrow     db      0x11, 0
bottom_step             db      0x11, 0x20, 0
third_corner_arrow:
left_arrow              db      0x1E, 0x1E, 0
right_erase:
right_tail_erase:
bottom_tail_erase:
left_erase:
left_tail_erase         db      0x20, 0x20, 0
double_line             db      0xC9, 0xCD, 0xBB, 0xBA, 0xBC, 0xCD, 0xC8, 0xBA, 0x20, 0

%ifdef SCREEN_DUMP
dump_name               db      "SCREEN.DMP", 0
dump_open               db      0
%endif

image_end:

; Zeroed by nobody: every field below is written before it is read.
        absolute image_end
console_columns         resb    1
console_attribute       resb    1
delay_counter           resw    1
leg_c                   resw    1
leg_r                   resw    1
leg_k                   resw    1
leg_q                   resw    1
box_number              resw    1
box_top                 resw    1
box_left                resw    1
box_bottom              resw    1
box_width               resw    1
box_style               resw    1
line_buffer             resb    82
%ifdef SCREEN_DUMP
dump_handle             resw    1
dump_segment            resw    1
%endif
                        alignb  2
                        resb    STACK_BYTES
stack_top:
