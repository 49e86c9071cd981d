; Console output, error reporting, the exit level and the yes/no question.

        cpu     8086

; put_char: one character to standard output (DOS 02h).
;   in: DL = the character.  clobbers: AX.
put_char:
        mov     ah, 0x02
        int     0x21
        ret

; put_repeated: the same character n times.
;   in: DL = the character, CX = n (may be 0).  clobbers: AX CX.
put_repeated:
        jcxz    .done
.next:  call    put_char
        loop    .next
.done:  ret

; write_string: a NUL-terminated text, character by character.
;   in: DS:SI = the text (any segment).  clobbers: AX DX SI.
write_string:
.next:  lodsb
        test    al, al
        jz      .done
        mov     dl, al
        call    put_char
        jmp     .next
.done:  ret

; write_line: a text and CR LF.
;   in: SI = the text in the program segment.  clobbers: AX DX SI.
write_line:
        call    write_string
write_line_end:
        mov     si, text_line_end
        jmp     write_string

; write_decimal: a 32-bit unsigned value in decimal, no leading zeros.
;   in: DX:AX = the value.  clobbers: AX BX CX DX DI.
write_decimal:
        mov     bx, 10
        xor     cx, cx
.divide:
        push    ax                      ; high word first: (DX:AX) / 10 in two steps
        mov     ax, dx
        xor     dx, dx
        div     bx
        mov     di, ax                  ; high quotient
        pop     ax
        div     bx                      ; DX = remainder, AX = low quotient
        push    dx
        inc     cx
        mov     dx, di
        mov     di, ax
        or      di, dx
        jnz     .divide
.write: pop     dx
        add     dl, '0'
        call    put_char
        loop    .write
        ret

; raise_exit_level: the exit level rises to at least the given one.
;   in: AL = the level.  clobbers: nothing.
raise_exit_level:
        cmp     [exit_level], al
        jae     .done
        mov     [exit_level], al
.done:  ret

; report_member_failed: exit level at least 1.
;   clobbers: AL.
report_member_failed:
        mov     al, 1
        jmp     raise_exit_level

; report_error: the message of an error code, exit level 7.
;   in: AX = the code (only its low 8 bits take part).  clobbers: AX DX SI.
report_error:
        mov     byte [exit_level], 7
        mov     si, error_messages
        mov     ah, al
.entry: lodsb                           ; the entry's code, then its text
        cmp     al, ah
        je      .found
        test    al, al
        jz      .found
.skip:  lodsb
        test    al, al
        jnz     .skip
        jmp     .entry
.found: jmp     write_line

; report_no_memory: "Insufficient Memory", exit level at least 2.
;   clobbers: AX DX SI.
report_no_memory:
        mov     si, text_no_memory
        call    write_line
        mov     al, 2
        jmp     raise_exit_level

; report_open_failure: the failure of an open or create call: codes below 6 name the path,
; the others are disk errors.
;   in: AX = the DOS error code, DX = the path.  clobbers: AX DX SI.
report_open_failure:
        cmp     ax, 6
        jae     report_error

; report_could_not_open: "Could not open " and the path; the member is not extracted, so the
; exit level rises to at least 1.
;   in: DX = the path.  clobbers: AX DX SI.
report_could_not_open:
        push    dx
        mov     si, text_could_not_open
        call    write_string
        pop     si
        call    write_line
        jmp     report_member_failed

; open_read: opens an existing file for reading.
;   in: DX = the path.  out: AX = the handle, CF set after a reported failure.
;   clobbers: AX DX SI.
open_read:
        mov     ax, 0x3D00
        int     0x21
        jnc     .done
        call    report_open_failure
        stc
.done:  ret

; read_key_echo: one key with echo; standard input that is not the console is read through its
; handle, and its end answers -1 for ever after.
;   out: AX = the key (0-255), or -1.  clobbers: AX BX CX DX.
read_key_echo:
        cmp     byte [input_checked], 0
        jne     .checked
        mov     byte [input_checked], 1
        mov     ax, 0x4400              ; device information of handle 0
        xor     bx, bx
        int     0x21
        jc      .checked
        and     dl, 0x81                ; a device, and the console input
        cmp     dl, 0x81
        jne     .checked
        mov     byte [input_console], 1
.checked:
        cmp     byte [input_console], 0
        je      .handle
        mov     ah, 0x01
        int     0x21
        xor     ah, ah
        ret
.handle:
        cmp     byte [input_ended], 0
        jne     .ended
        mov     ax, 0x4406              ; input status of handle 0
        xor     bx, bx
        int     0x21
        jc      .end_now
        test    al, al
        jz      .end_now
        mov     ah, 0x3F
        xor     bx, bx
        mov     cx, 1
        mov     dx, key_byte
        int     0x21
        jc      .end_now
        cmp     ax, 1
        jne     .end_now
        mov     dl, [key_byte]
        call    put_char
        mov     al, [key_byte]
        xor     ah, ah
        ret
.end_now:
        mov     byte [input_ended], 1
.ended: mov     ax, -1
        ret

; ask_yes_no: " [Y/N]:", keys until Y y N n (or the end of the input, a no), then CR LF.
;   out: AL = 1 for yes, 0 for no.  clobbers: AX BX CX DX SI.
ask_yes_no:
        mov     si, text_yes_no
        call    write_string
.key:   call    read_key_echo
        cmp     ax, -1
        je      .no
        cmp     al, 'N'
        je      .no
        cmp     al, 'n'
        je      .no
        cmp     al, 'Y'
        je      .yes
        cmp     al, 'y'
        jne     .key
.yes:   mov     bl, 1
        jmp     .end
.no:    mov     bl, 0
.end:   call    write_line_end
        mov     al, bl
        ret
