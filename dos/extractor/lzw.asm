; Methods 8 and 9: chunked LZW, with the 0x90 run-length layer on top for method 8.
;
; The code stream is cut into chunks; a chunk of code width n is n bytes and holds 8 codes,
; lowest bit first. After a clear code and after the code that makes the width grow, the rest
; of the chunk is skipped. A chunk cut by the end of a (non-final) input block is finished in
; carry_buffer from the start of the next block.
;
; One call runs handle_code -> put_string -> read_code -> handle_code ... and stops where it
; has to wait; resume_state names what it waits for:
;
;   code_pending    room, for a code already read         -> handle_code
;   string_output   room, for the rest of output_stack    -> put_string
;   run_output      room, for the rest of a counted run   -> put_run -> put_string (method 8)
;   chunk_carry     input, for the rest of a chunk cut by the end of a block
;                                                          -> complete_carry -> read_code
;   start           the first call after init: the pending "code" is a clear code
;
; During a call DS = the work area (state and tables), ES:DI = the output; the current chunk is
; read through chunk_segment (the input buffer, or the work area for carry_buffer).

        cpu     8086

lzw_start               equ     0       ; resume states
lzw_string_output       equ     1
lzw_run_output          equ     2
lzw_chunk_carry         equ     3
lzw_code_pending        equ     4

; The work area: the state, then the tables.
lzw_stack_depth         equ     0x00
lzw_first_byte          equ     0x02
lzw_current_code        equ     0x04
lzw_previous_code       equ     0x06
lzw_last_plain_byte     equ     0x08
lzw_run_left            equ     0x0A
lzw_escape_pending      equ     0x0C
lzw_code_width          equ     0x0E
lzw_max_code            equ     0x10
lzw_code_limit          equ     0x12
lzw_bit_limit           equ     0x14
lzw_bit_offset          equ     0x16
lzw_next_code           equ     0x18
lzw_chunk_length        equ     0x1A    ; bytes of the current chunk taken from the block
lzw_carry_count         equ     0x1C
lzw_max_width           equ     0x1E
lzw_resume_state        equ     0x20
lzw_rle_mode            equ     0x22
lzw_chunk_in_carry      equ     0x24
lzw_chunk               equ     0x26    ; offset of the current chunk in chunk_segment
lzw_chunk_segment       equ     0x28
lzw_chunk_next          equ     0x2A    ; offset in the input buffer where the next one begins
lzw_avail               equ     0x2C    ; the call's: bytes of the block from the chunk on
lzw_in_count            equ     0x2E
lzw_in_segment          equ     0x30
lzw_out_start           equ     0x32
lzw_out_end             equ     0x34
lzw_incoming            equ     0x36
lzw_in                  equ     0x38
lzw_state_size          equ     0x26    ; the state header: kept between calls
lzw_prefix_table        equ     0x0040  ; 8,192 words
lzw_suffix_table        equ     0x4040  ; 8,192 bytes
lzw_output_stack        equ     0x6040  ; 8,192 bytes, the string in order up to stack_top
lzw_stack_top           equ     0x8040
lzw_carry_buffer        equ     0x8040  ; 13 bytes

; lzw_init_8: method 8: the width byte, then init with it and the run-length layer on.
;   out: CF set after a reported failure.  clobbers: AX BX CX DX SI DI.
lzw_init_8:
        call    read_width_byte
        jc      lzw_init.done
        mov     ah, 1
        jmp     lzw_init

; lzw_init_9: method 9: width 13, no run-length layer.
lzw_init_9:
        mov     ax, 13

; lzw_init: a new member.
;   in: AL = the maximum code width W (at most 13), AH = the mode.  out: CF clear.
;   clobbers: AX BX CX DI.
lzw_init:
        push    ds
        mov     ds, [cs:work_segment]
        xor     bx, bx
        mov     [lzw_stack_depth], bx
        mov     [lzw_escape_pending], bx
        mov     [lzw_bit_offset], bx
        mov     [lzw_chunk_length], bx
        mov     [lzw_resume_state], bx
        mov     [lzw_chunk_in_carry], bx
        mov     byte [lzw_rle_mode], ah
        mov     byte [lzw_rle_mode + 1], 0
        mov     word [lzw_current_code], 256
        ; Set rather than left as the last member left them: the first code of a member, and a
        ; run before any plain byte, give the same bytes whatever ran before.
        mov     word [lzw_previous_code], 256
        mov     [lzw_first_byte], bx
        mov     [lzw_last_plain_byte], bx
        mov     word [lzw_code_width], 9
        mov     word [lzw_max_code], 511
        xor     ah, ah
        mov     [lzw_max_width], ax
        mov     cl, al
        mov     ax, 1
        shl     ax, cl
        mov     [lzw_code_limit], ax
        mov     bx, 255                 ; the single bytes: suffix i, prefix 0
.byte:  mov     [lzw_suffix_table + bx], bl
        mov     di, bx
        shl     di, 1
        mov     word [lzw_prefix_table + di], 0
        dec     bx
        jns     .byte
        pop     ds
        clc
.done:  ret

; lzw_expand: the decoder contract (see the pipeline). The call works on a copy of the state
; header in the program's data (BP points at it), which only a suspended call stores back.
lzw_expand:
        mov     bp, lzw_locals
        mov     ax, ds
        mov     ds, [cs:work_segment]
        push    es
        push    si
        push    di
        push    cx
        push    ss
        pop     es
        xor     si, si
        mov     di, bp
        mov     cx, lzw_state_size / 2
        rep     movsw
        pop     cx
        pop     di
        pop     si
        pop     es
        mov     [bp + lzw_in_segment], ax
        mov     [bp + lzw_in], si
        mov     [bp + lzw_in_count], cx
        mov     [bp + lzw_avail], cx
        mov     [bp + lzw_out_start], di
        add     dx, di
        mov     [bp + lzw_out_end], dx
        mov     [bp + lzw_chunk_segment], ax
        mov     [bp + lzw_chunk], si
        cmp     byte [bp + lzw_chunk_in_carry], 0
        je      .in_block
        mov     [bp + lzw_chunk_segment], ds
        mov     word [bp + lzw_chunk], lzw_carry_buffer
.in_block:
        mov     ax, si
        add     ax, [bp + lzw_chunk_length]
        mov     [bp + lzw_chunk_next], ax
        mov     bx, [bp + lzw_resume_state]
        shl     bx, 1
        jmp     [cs:.resume + bx]
.resume:
        dw      .start, lzw_put_string, lzw_put_run, lzw_complete_carry, lzw_handle_code
.start: mov     [bp + lzw_chunk_next], si
        jmp     lzw_handle_code

; lzw_handle_code: the code read last (current_code): a clear code, or a string onto
; output_stack and a new entry.
lzw_handle_code:
        cmp     di, [bp + lzw_out_end]
        jne     .room
        ; Room used up before the code is handled: with the last block used up the member ends.
        cmp     word [bp + lzw_avail], 0
        jne     .wait
        cmp     byte [cs:expand_last], 0
        jfar    ne, lzw_ended
.wait:  mov     word [bp + lzw_resume_state], lzw_code_pending
        jmp     lzw_suspend
.room:  mov     bx, [bp + lzw_current_code]
        cmp     bx, 256
        jne     .code
        mov     word [bp + lzw_next_code], 256
        mov     word [bp + lzw_code_width], 9
        mov     word [bp + lzw_max_code], 511
        mov     word [bp + lzw_bit_limit], 0
        jmp     lzw_read_code
.code:  mov     [bp + lzw_incoming], bx
        mov     si, lzw_stack_top
        cmp     bx, [bp + lzw_next_code]
        jb      .walk
        ; Not yet in the dictionary: the string of the previous code and its own first byte.
        mov     bx, [bp + lzw_previous_code]
        cmp     bx, [bp + lzw_next_code]
        jfar    ae, lzw_ended
        dec     si
        mov     al, [bp + lzw_first_byte]
        mov     [si], al
.walk:  cmp     bx, 256
        jb      .first
        ; A chain this deep, or one that leads to an entry not yet made (what an earlier
        ; dictionary left), comes only from damaged data: it ends the member's data.
        cmp     si, lzw_stack_top - 8191
        jfar    e, lzw_ended
        cmp     bx, [bp + lzw_next_code]
        jfar    ae, lzw_ended
        dec     si
        mov     al, [lzw_suffix_table + bx]
        mov     [si], al
        shl     bx, 1
        mov     bx, [lzw_prefix_table + bx]
        jmp     .walk
.first: mov     [bp + lzw_first_byte], bx
        dec     si
        mov     [si], bl
        mov     ax, lzw_stack_top
        sub     ax, si
        mov     [bp + lzw_stack_depth], ax
        ; The new entry: the previous code's string and this string's first byte.
        mov     bx, [bp + lzw_next_code]
        cmp     bx, [bp + lzw_code_limit]
        jae     .entered
        mov     al, [bp + lzw_first_byte]
        mov     [lzw_suffix_table + bx], al
        mov     ax, [bp + lzw_previous_code]
        and     ax, 0x1FFF              ; whatever the work area held, within the tables
        shl     bx, 1
        mov     [lzw_prefix_table + bx], ax
        shr     bx, 1
        inc     bx
        mov     [bp + lzw_next_code], bx
        cmp     bx, [bp + lzw_max_code]
        jbe     .entered
        mov     word [bp + lzw_bit_limit], 0 ; the rest of the chunk is skipped
        mov     cx, [bp + lzw_code_width]
        inc     cx
        mov     [bp + lzw_code_width], cx
        mov     ax, [bp + lzw_code_limit]
        cmp     cx, [bp + lzw_max_width]
        je      .max
        mov     ax, 1
        shl     ax, cl
        dec     ax
.max:   mov     [bp + lzw_max_code], ax
.entered:
        mov     ax, [bp + lzw_incoming]
        mov     [bp + lzw_previous_code], ax
        ; falls into lzw_put_string

; lzw_put_string: output_stack to the output, through the run-length layer for method 8.
lzw_put_string:
        mov     cx, [bp + lzw_stack_depth]
        mov     si, lzw_stack_top
        sub     si, cx
        mov     dx, [bp + lzw_out_end]
        sub     dx, di                  ; room
        cmp     byte [bp + lzw_rle_mode], 0
        jne     .layer
        cmp     cx, dx
        jbe     .copy
        mov     cx, dx
.copy:  sub     [bp + lzw_stack_depth], cx
        rep     movsb
        jmp     .popped
.layer: jcxz    .popped
        test    dx, dx
        jz      .popped
        lodsb
        dec     word [bp + lzw_stack_depth]
        dec     cx
        cmp     byte [bp + lzw_escape_pending], 0
        je      .plain
        test    al, al
        jnz     .count
        mov     al, 0x90
        stosb
        dec     dx
        mov     byte [bp + lzw_escape_pending], 0
        jmp     .layer
.count: xor     ah, ah
        dec     ax
        mov     [bp + lzw_run_left], ax
        jmp     lzw_put_run
.plain: cmp     al, 0x90
        jne     .byte
        mov     byte [bp + lzw_escape_pending], 1
        jmp     .layer
.byte:  stosb
        dec     dx
        mov     [bp + lzw_last_plain_byte], al
        jmp     .layer
.popped:
        cmp     word [bp + lzw_stack_depth], 0
        je      lzw_read_code
        mov     word [bp + lzw_resume_state], lzw_string_output
        jmp     lzw_suspend

; lzw_put_run: the copies of last_plain_byte a count owes, as many as the room takes.
lzw_put_run:
        mov     cx, [bp + lzw_out_end]
        sub     cx, di
        cmp     cx, [bp + lzw_run_left]
        jbe     .fill
        mov     cx, [bp + lzw_run_left]
.fill:  sub     [bp + lzw_run_left], cx
        mov     al, [bp + lzw_last_plain_byte]
        rep     stosb
        cmp     word [bp + lzw_run_left], 0
        je      .served
        mov     word [bp + lzw_resume_state], lzw_run_output
        jmp     lzw_suspend
.served:
        mov     byte [bp + lzw_escape_pending], 0
        jmp     lzw_put_string

; lzw_read_code: the next code into current_code, beginning a new chunk where one is due.
lzw_read_code:
        mov     ax, [bp + lzw_bit_offset]
        cmp     ax, [bp + lzw_bit_limit]
        jb      .read
        ; A new chunk begins where the previous one ended.
        mov     si, [bp + lzw_chunk_next]
        mov     ax, [bp + lzw_avail]
        sub     ax, [bp + lzw_chunk_length]
        mov     [bp + lzw_avail], ax
        mov     cx, [bp + lzw_code_width]
        cmp     ax, cx
        jae     .chunk
        cmp     byte [cs:expand_last], 0
        je      .carry
        cmp     ax, 2
        jfar    b, lzw_ended
        mov     cx, ax
.chunk: mov     [bp + lzw_chunk], si
        mov     ax, [bp + lzw_in_segment]
        mov     [bp + lzw_chunk_segment], ax
        mov     byte [bp + lzw_chunk_in_carry], 0
        mov     ax, si
        add     ax, cx
        mov     [bp + lzw_chunk_next], ax
        mov     [bp + lzw_chunk_length], cx
        call    lzw_begin_chunk
.read:  mov     ax, [bp + lzw_bit_offset]
        mov     cx, ax
        and     cx, 7
        shr     ax, 1
        shr     ax, 1
        shr     ax, 1
        mov     si, [bp + lzw_chunk]
        add     si, ax
        push    ds
        mov     ds, [bp + lzw_chunk_segment]
        lodsw
        mov     dl, [si]
        pop     ds
        jcxz    .aligned
.shift: shr     dl, 1
        rcr     ax, 1
        loop    .shift
.aligned:
        mov     cx, [bp + lzw_code_width]
        add     [bp + lzw_bit_offset], cx
        mov     dx, 1
        shl     dx, cl
        dec     dx
        and     ax, dx
        mov     [bp + lzw_current_code], ax
        jmp     lzw_handle_code
.carry: ; The block ends inside a chunk: its start waits in carry_buffer.
        mov     cx, ax
        mov     [bp + lzw_carry_count], ax
        mov     word [bp + lzw_chunk_length], 0
        mov     word [bp + lzw_avail], 0
        mov     word [bp + lzw_resume_state], lzw_chunk_carry
        push    di
        push    es
        push    ds
        pop     es
        mov     di, lzw_carry_buffer
        call    lzw_carry
        pop     es
        pop     di
        jmp     lzw_suspend

; lzw_begin_chunk: bit_offset 0 and bit_limit 8k - code_width + 1 for a chunk of k bytes.
;   in: CX = k.  clobbers: AX CX.
lzw_begin_chunk:
        mov     word [bp + lzw_bit_offset], 0
        shl     cx, 1
        shl     cx, 1
        shl     cx, 1
        sub     cx, [bp + lzw_code_width]
        inc     cx
        mov     [bp + lzw_bit_limit], cx
        ret

; lzw_carry: bytes of the input block into carry_buffer, never past its 13 bytes.
;   in: SI = where in the input buffer, CX = how many, ES:DI = where in carry_buffer.
;   clobbers: AX CX SI DI.
lzw_carry:
        jcxz    .done
        mov     ax, lzw_carry_buffer + 13
        sub     ax, di
        jbe     .done
        cmp     cx, ax
        jbe     .copy
        mov     cx, ax
.copy:  push    ds
        mov     ds, [bp + lzw_in_segment]
        rep     movsb
        pop     ds
.done:  ret

; lzw_complete_carry: the new block supplies the rest of the chunk in carry_buffer.
lzw_complete_carry:
        mov     cx, [bp + lzw_code_width]
        sub     cx, [bp + lzw_carry_count]   ; need
        mov     ax, [bp + lzw_avail]
        cmp     ax, cx
        jb      .short
        mov     ax, [bp + lzw_in]
        add     ax, cx
        mov     [bp + lzw_chunk_next], ax
        mov     [bp + lzw_chunk_length], cx
        call    .append
        mov     cx, [bp + lzw_code_width]
        jmp     .complete
.short: mov     cx, ax
        add     [bp + lzw_carry_count], ax
        mov     [bp + lzw_chunk_length], ax
        push    ax
        mov     bx, [bp + lzw_carry_count]
        sub     bx, ax
        call    .append_at
        pop     ax
        cmp     byte [cs:expand_last], 0
        jne     .final
        mov     word [bp + lzw_avail], 0
        jmp     lzw_suspend
.final: mov     cx, [bp + lzw_carry_count]
        cmp     cx, 2
        jb      lzw_ended
        add     ax, [bp + lzw_in]
        mov     [bp + lzw_chunk_next], ax
.complete:
        mov     word [bp + lzw_chunk], lzw_carry_buffer
        mov     [bp + lzw_chunk_segment], ds
        mov     byte [bp + lzw_chunk_in_carry], 1
        call    lzw_begin_chunk
        jmp     lzw_read_code
; .append: CX bytes from the start of the block behind the carried ones.
.append:
        mov     bx, [bp + lzw_carry_count]
.append_at:
        push    di
        push    es
        push    ds
        pop     es
        lea     di, [lzw_carry_buffer + bx]
        mov     si, [bp + lzw_in]
        call    lzw_carry
        pop     es
        pop     di
        ret

; lzw_suspend: the call returns 0 with the bytes before the current chunk consumed; the state
; header goes back into the work area.
lzw_suspend:
        mov     cx, [bp + lzw_in_count]
        sub     cx, [bp + lzw_avail]
        mov     dx, di
        sub     dx, [bp + lzw_out_start]
        mov     es, [cs:work_segment]
        push    ss
        pop     ds
        mov     si, bp
        xor     di, di
        mov     bx, cx
        mov     cx, lzw_state_size / 2
        rep     movsw
        mov     cx, bx
        xor     al, al
        ret

; lzw_ended: the member's data has ended: all offered input counts as consumed; the state
; header in the work area stays as the call found it.
lzw_ended:
        mov     cx, [bp + lzw_in_count]
        mov     dx, di
        sub     dx, [bp + lzw_out_start]
        mov     al, 1
        ret
