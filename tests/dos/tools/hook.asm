; HOOK.COM, a test tool: runs a program under events that DOSBox does not make by itself.
;   HOOK [gN] [bN] [wN] [cN] PROGRAM [ARGUMENTS]
;   gN  the program is loaded above a free gap of N paragraphs (less its environment's copy,
;       which DOS puts at the gap's start)
;   bN  Ctrl-Break at the N-th write to a file (function 40h, a handle of 5 or more): INT 23h
;       is called as DOS calls it; should the handler return, the write goes ahead
;   wN  a critical error (write-protected disk, drive C:) at the N-th write to a file
;   cN  a critical error at the N-th create (function 3Ch)
;   dN  Ctrl-Break at the N-th delete (function 41h), rN at the N-th rename (function 56h), as
;       DOS makes them: only while BREAK is on. With either, BREAK is turned on for the run, and
;       a program that leaves it off ends the run with level 254.
; A critical error calls INT 24h as DOS does and follows its answer: 3 (fail) fails the call
; with code 83, 0 (ignore) lets it seem to succeed without doing it, 1 (retry) issues it again,
; 2 (abort) ends the program with level 0. The exit level is the program's; 255 when the tool
; could not run it.

        cpu     8086
        bits    16
        org     0x100

start:
        cld
        mov     sp, stack_top
        mov     si, 0x81
.word:  lodsb
        cmp     al, ' '
        je      .word
        cmp     al, 9
        je      .word
        cmp     al, 13
        je      failed
        cmp     al, 'a'
        jb      .program
        cmp     al, 'z'
        ja      .program
        mov     bl, al
        call    read_number
        mov     di, gap_paragraphs
        cmp     bl, 'g'
        je      .store
        mov     di, break_at
        cmp     bl, 'b'
        je      .store
        mov     di, write_error_at
        cmp     bl, 'w'
        je      .store
        mov     di, create_error_at
        cmp     bl, 'c'
        je      .store
        mov     byte [break_on], 1
        mov     di, delete_break_at
        cmp     bl, 'd'
        je      .store
        mov     di, rename_break_at
        cmp     bl, 'r'
        jne     failed
.store: mov     [di], ax
        jmp     .word
.program:
        dec     si
        mov     di, program_path
.path:  lodsb
        cmp     al, ' '
        jbe     .path_end
        stosb
        jmp     .path
.path_end:
        mov     byte [di], 0
        dec     si
        mov     di, child_tail + 1      ; the rest of the line, as the program's tail
        xor     cx, cx
.tail:  lodsb
        cmp     al, 13
        je      .tail_end
        stosb
        inc     cx
        jmp     .tail
.tail_end:
        stosb
        mov     [child_tail], cl

        mov     bx, (tool_end - start + 0x100 + 15) / 16
        mov     ah, 0x4A                ; ES = the segment prefix
        int     0x21
        jc      failed
        mov     bx, [gap_paragraphs]
        test    bx, bx
        jz      .hook
        mov     ah, 0x48                ; the gap, then all the memory behind it
        int     0x21
        jc      failed
        mov     [gap_segment], ax
        mov     bx, 0xFFFF
        mov     ah, 0x48
        int     0x21
        mov     ah, 0x48
        int     0x21
        jc      failed
        mov     [fence_segment], ax
        mov     es, [gap_segment]       ; the gap freed, and of the memory behind it one
        mov     ah, 0x49                ; paragraph kept, which keeps the gap a gap
        int     0x21
        jc      failed
        mov     es, [fence_segment]
        mov     bx, 1
        mov     ah, 0x4A
        int     0x21
        jc      failed

.hook:  cmp     byte [break_on], 0
        je      .vector
        mov     ax, 0x3301
        mov     dl, 1
        int     0x21
.vector:
        mov     ax, 0x3521
        int     0x21
        mov     [old_21], bx
        mov     [old_21 + 2], es
        mov     dx, hook_21
        mov     ax, 0x2521
        int     0x21
        mov     [parameters + 4], cs
        mov     [parameters + 8], cs
        mov     [parameters + 12], cs
        push    cs
        pop     es
        mov     bx, parameters
        mov     dx, program_path
        mov     [saved_sp], sp
        mov     ax, 0x4B00
        int     0x21
        cli                             ; DOS 2 keeps no register across the call
        mov     bx, cs
        mov     ss, bx
        mov     sp, [cs:saved_sp]
        sti
        mov     ds, bx
        mov     es, bx
        cld
        pushf
        push    ds
        lds     dx, [old_21]
        mov     ax, 0x2521
        int     0x21
        pop     ds
        popf
        jc      failed
        cmp     byte [break_on], 0
        je      .level
        mov     ax, 0x3300
        int     0x21
        test    dl, dl
        jz      .left_off
.level: mov     ah, 0x4D
        int     0x21
        mov     ah, 0x4C
        int     0x21
.left_off:
        mov     ax, 0x4CFE
        int     0x21
failed:
        mov     ax, 0x4CFF
        int     0x21

; read_number: decimal digits at SI.  out: AX = the value, SI past the digits.  clobbers: CX DX.
read_number:
        xor     ax, ax
.digit: mov     cl, [si]
        sub     cl, '0'
        cmp     cl, 9
        ja      .done
        inc     si
        mov     dx, 10
        mul     dx
        xor     ch, ch
        add     ax, cx
        jmp     .digit
.done:  ret

; hook_21: the program's DOS calls, counted; the chosen one meets its event.
hook_21:
        cmp     ah, 0x40
        je      .write
        cmp     ah, 0x3C
        je      .create
        cmp     ah, 0x41
        je      .delete
        cmp     ah, 0x56
        je      .rename
.chain: jmp     far [cs:old_21]
.delete:
        inc     word [cs:deletes]
        push    ax
        mov     ax, [cs:deletes]
        cmp     ax, [cs:delete_break_at]
        jmp     .break_if_on
.rename:
        inc     word [cs:renames]
        push    ax
        mov     ax, [cs:renames]
        cmp     ax, [cs:rename_break_at]
.break_if_on:
        pop     ax
        jne     .chain
        push    ax
        push    dx
        mov     ax, 0x3300
        pushf
        call    far [cs:old_21]
        test    dl, dl
        pop     dx
        pop     ax
        jz      .chain
        int     0x23
        jmp     .chain
.write: cmp     bx, 5
        jb      .chain
        inc     word [cs:writes]
        push    ax
        mov     ax, [cs:writes]
        cmp     ax, [cs:break_at]
        je      .break
        cmp     ax, [cs:write_error_at]
        pop     ax
        jne     .chain
        mov     byte [cs:error_flags], 0x3F     ; a write to the data area; all answers allowed
        jmp     critical
.break: pop     ax
        int     0x23
        jmp     .chain
.create:
        inc     word [cs:creates]
        push    ax
        mov     ax, [cs:creates]
        cmp     ax, [cs:create_error_at]
        pop     ax
        jne     .chain
        mov     byte [cs:error_flags], 0x3D     ; a write to the directory; all answers allowed
        jmp     critical

; critical: INT 24h for the call in the registers, then what its answer asks for.
critical:
        push    ax
        push    bx
        push    cx
        push    dx
        push    si
        push    di
        push    bp
        push    ds
        push    es
        mov     ah, [cs:error_flags]
        mov     al, 2                   ; drive C:
        xor     di, di                  ; write-protected
        mov     bp, cs
        mov     si, device_header
        int     0x24
        mov     [cs:answer], al
        pop     es
        pop     ds
        pop     bp
        pop     di
        pop     si
        pop     dx
        pop     cx
        pop     bx
        pop     ax
        cmp     byte [cs:answer], 1
        je      hook_21                 ; retry: the count has passed, so it goes through
        cmp     byte [cs:answer], 2
        je      .abort
        cmp     byte [cs:answer], 0
        jne     .fail
        cmp     ah, 0x40
        jne     .fail
        mov     ax, cx                  ; ignore: the write seems done
        clc
        jmp     .return
.abort: mov     ax, 0x4C00
        jmp     hook_21.chain
.fail:  mov     ax, 83
        stc
.return:
        sti
        retf    2

gap_paragraphs:         dw      0
break_at:               dw      0
write_error_at:         dw      0
create_error_at:        dw      0
writes:                 dw      0
creates:                dw      0
delete_break_at:        dw      0
rename_break_at:        dw      0
deletes:                dw      0
renames:                dw      0
break_on:               db      0
gap_segment:            dw      0
fence_segment:          dw      0
saved_sp:               dw      0
old_21:                 dd      0
error_flags:            db      0
answer:                 db      0
device_header:          dd      -1
                        dw      0
                        dw      0, 0
                        db      "HOOKDISK"
parameters:             dw      0                       ; the environment: a copy of ours
                        dw      child_tail, 0
                        dw      fcb, 0
                        dw      fcb, 0
fcb:                    db      0, "           ", 0, 0, 0, 0
program_path:           times   80 db 0
child_tail:             times   130 db 0
                        times   512 db 0
stack_top:
tool_end:
