; Method 3: the 0x90 run-length scheme.
;
;   b (not 0x90)   the byte b, which becomes last_plain_byte
;   0x90 0x00      the byte 0x90 (last_plain_byte unchanged)
;   0x90 n         n - 1 more copies of last_plain_byte
;
; The state lives in three words of the program's data: escape_pending, last_plain_byte and
; run_left; init clears the escape and the owed run and leaves last_plain_byte as it was.

        cpu     8086

; runlength_init: a new member.
;   out: CF clear.  clobbers: nothing.
runlength_init:
        mov     word [cs:escape_pending], 0
        mov     word [cs:run_left], 0
        clc
        ret

; runlength_expand: the decoder contract (see the pipeline).
runlength_expand:
        mov     [cs:in_start], si
        mov     [cs:out_start], di
        mov     bx, cx                  ; BX = input left, DX = room left
        mov     cx, [cs:run_left]       ; a run owed from the previous call goes out first
        jcxz    .take
        cmp     cx, dx
        jbe     .owed
        mov     cx, dx
.owed:  sub     [cs:run_left], cx
        sub     dx, cx
        mov     al, [cs:last_plain_byte]
        rep     stosb
.take:  test    dx, dx
        jz      .end
        test    bx, bx
        jz      .end
        lodsb
        dec     bx
        cmp     byte [cs:escape_pending], 0
        jne     .count
        cmp     al, 0x90
        je      .escape
        stosb
        dec     dx
        mov     [cs:last_plain_byte], al
        jmp     .take
.escape:
        mov     byte [cs:escape_pending], 1
        jmp     .take
.count: mov     byte [cs:escape_pending], 0
        test    al, al
        jnz     .run
        mov     al, 0x90
        stosb
        dec     dx
        jmp     .take
.run:   mov     cl, al
        xor     ch, ch
        dec     cx                      ; the copies owed
        cmp     cx, dx
        jbe     .fits
        sub     cx, dx
        mov     [cs:run_left], cx
        mov     cx, dx
.fits:  sub     dx, cx
        mov     al, [cs:last_plain_byte]
        rep     stosb
        jmp     .take
.end:   mov     cx, si
        sub     cx, [cs:in_start]
        mov     dx, di
        sub     dx, [cs:out_start]
        xor     al, al
        test    bx, bx                  ; finished: all taken, the last block, no run owed
        jnz     .done
        cmp     byte [cs:expand_last], 0
        je      .done
        cmp     word [cs:run_left], 0
        jne     .done
        inc     ax
.done:  ret
