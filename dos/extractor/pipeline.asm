; The expansion pipeline: member data read in blocks into the input buffer, expanded by the
; method's decoder into the output buffer, written out when fewer than 501 bytes of room are
; left, checked by its CRC-16, with a ten-cell bar.
;
; The decoders' contract (expand), in registers:
;   in:  DS:SI = in, CX = inCount, ES:DI = out, DX = outCount (501 to 4,096),
;        [cs:expand_last] = last, [cs:work_segment] = the work area.
;   out: AL = finished, CX = the bytes consumed, DX = the bytes written.
;   clobbers: everything but SP, CS and SS (BP included).

        cpu     8086

; flush_output: writes the waiting bytes from the start of the source buffer.
;   out: AX = 0, the DOS error code, or 101 for a short write.  clobbers: AX BX CX DX.
flush_output:
        mov     bx, [output_handle]
        mov     cx, [output_fill]
        push    ds
        mov     ds, [write_segment]
        xor     dx, dx
        mov     ah, 0x40
        int     0x21
        pop     ds
        jc      .error
        cmp     ax, [output_fill]
        jb      .short
        mov     word [output_fill], 0
        xor     ax, ax
        ret
.short: mov     ax, 101
        ret
.error: mov     word [output_fill], 0
        ret

; crc16_update: the running CRC over a range of bytes: an odd byte alone, then two bytes a
; step, eight a round. The table T (crc_low, crc_high: its low and high bytes) takes a byte x:
; CRC = (CRC >> 8) ^ T[(CRC ^ x) & 0xFF]; the table T2 (crc2_low, crc2_high) takes two, by
; the linearity of T: with w = CRC ^ (x | y << 8), CRC = T2[w & 0xFF] ^ T[w >> 8], where
; T2[i] = (T[i] >> 8) ^ T[T[i] & 0xFF].
;   in: DS:SI = the bytes (any segment), CX = their count.  clobbers: AX BX CX DX SI.
%macro crc16_pair 0
        lodsw
        xor     ax, dx
        mov     bl, al
        mov     dl, [cs:crc2_low + bx]
        mov     dh, [cs:crc2_high + bx]
        mov     bl, ah
        xor     dl, [cs:crc_low + bx]
        xor     dh, [cs:crc_high + bx]
%endmacro
crc16_update:
        mov     dx, [cs:running_crc]
        xor     bx, bx
        shr     cx, 1
        jnc     .pairs
        lodsb
        xor     al, dl
        mov     bl, al
        mov     dl, dh
        xor     dl, [cs:crc_low + bx]
        mov     dh, [cs:crc_high + bx]
.pairs: test    cl, 1
        jz      .quad
        crc16_pair
.quad:  test    cl, 2
        jz      .rounds
        crc16_pair
        crc16_pair
.rounds:
        shr     cx, 1
        shr     cx, 1
        jcxz    .done
.round: crc16_pair
        crc16_pair
        crc16_pair
        crc16_pair
        loop    .round
.done:  mov     [cs:running_crc], dx
        ret

; update_progress: draws the cells due for bytes_out of expanded_size; both halved together
; until they fit in 16 bits.
;   clobbers: AX BX CX DX DI.
update_progress:
        mov     ax, [bytes_out]
        mov     dx, [bytes_out + 2]
        mov     bx, [header + expanded_size]
        mov     cx, [header + expanded_size + 2]
.halve: mov     di, dx
        or      di, cx
        jz      .fits
        shr     dx, 1
        rcr     ax, 1
        shr     cx, 1
        rcr     bx, 1
        jmp     .halve
.fits:  mov     cx, 10
        cmp     ax, bx                  ; all done (total 0 included): every cell
        jae     .due
        mul     cx
        div     bx
        mov     cx, ax
.due:   mov     ax, cx
        xchg    ax, [cells_shown]
        sub     cx, ax
        jbe     .done
        mov     dl, 0xDB
        jmp     put_repeated
.done:  ret

; write_backspaces: the cursor back to the first cell of the bar.
;   clobbers: AX CX DL.
write_backspaces:
        mov     cx, [cells_shown]
        mov     dl, 8
        jmp     put_repeated

; report_member_damaged: "CRC mismatch, file damaged.", exit level at least 1.
;   out: CF set.  clobbers: AX DX SI.
report_member_damaged:
        mov     si, text_crc_mismatch
        call    write_line
        call    report_member_failed
        stc
        ret

; read_width_byte: the first byte of a method-8 member, its maximum code width.
;   out: CF set after a reported failure; else AL = the width and compressed_size is one less.
read_width_byte:
        mov     bx, [member_handle]
        mov     cx, 1
        mov     dx, width_byte
        call    read_into
        jc      .error
        test    ax, ax
        jz      report_member_damaged
        mov     al, [width_byte]
        cmp     al, 13
        ja      .too_wide
        sub     word [header + compressed_size], 1
        sbb     word [header + compressed_size + 2], 0
        clc
        ret
.too_wide:
        mov     si, text_too_many_bits
        call    write_string
        mov     al, [width_byte]
        xor     ah, ah
        xor     dx, dx
        call    write_decimal
        mov     si, text_close_bracket
        call    write_line
        call    report_member_failed
        stc
        ret
.error: call    report_error
        stc
        ret

; decoder_table: by method, the init and expand routines.
decoder_table:
        db      3
        dw      runlength_init, runlength_expand
        db      8
        dw      lzw_init_8, lzw_expand
        db      9
        dw      lzw_init_9, lzw_expand
        db      10
        dw      method10_init, method10_expand
        db      11
        dw      method11_init, method11_expand

; expand_member: the member of the current header into output_handle.
;   out: CF clear when the decoder finished, the CRC matched and every byte was written; CF
;   set after a reported failure.  clobbers: AX BX CX DX SI DI.
expand_member:
        mov     si, text_expanding
        call    write_string
        mov     si, header + 2
        mov     cx, file_name_size
.name:  lodsb
        test    al, al
        jz      .bar
        mov     dl, al
        call    put_char
        loop    .name
.bar:   mov     dl, ' '
        call    put_char
        mov     cx, 10
        mov     dl, 0xB0
        call    put_repeated
        mov     cx, 10
        mov     dl, 8
        call    put_repeated
        xor     ax, ax
        mov     [cells_shown], ax
        mov     [running_crc], ax
        mov     [bytes_read], ax
        mov     [bytes_read + 2], ax
        mov     [bytes_out], ax
        mov     [bytes_out + 2], ax
        mov     [output_fill], ax
        mov     [finished], al
        mov     al, [header + 1]
        mov     bx, [input_segment]
        cmp     al, 2
        je      .source
        mov     bx, [output_segment]
        mov     si, decoder_table
.find:  cmp     al, [si]
        je      .found
        add     si, 5
        jmp     .find
.found: mov     [write_segment], bx
        mov     ax, [si + 3]
        mov     [decoder_expand], ax
        call    [si + 1]                ; init; CF set after a reported failure
        jfar    c, .failed
        jmp     .block
.source:
        mov     [write_segment], bx
.block: ; A new block, to the start of input_buffer, only once the current one is used up.
        mov     word [input_offset], 0
        mov     ax, [header + compressed_size]
        mov     dx, [header + compressed_size + 2]
        sub     ax, [bytes_read]
        sbb     dx, [bytes_read + 2]
        mov     cx, [input_size]
        test    dx, dx
        jnz     .read
        cmp     ax, cx
        jae     .read
        mov     cx, ax
.read:  mov     bx, [member_handle]
        push    ds
        mov     ds, [input_segment]
        xor     dx, dx
        call    read_into
        pop     ds
        jnc     .got
        jmp     .error
.got:   mov     [block_left], ax
        add     [bytes_read], ax
        adc     word [bytes_read + 2], 0
        mov     byte [expand_last], 1
        test    ax, ax
        jz      .process
        mov     ax, [bytes_read]
        cmp     ax, [header + compressed_size]
        jne     .not_last
        mov     ax, [bytes_read + 2]
        cmp     ax, [header + compressed_size + 2]
        je      .process
.not_last:
        mov     byte [expand_last], 0
.process:
        cmp     byte [header + 1], 2
        jne     .decode
        mov     cx, [block_left]
        mov     [produced], cx
        mov     [consumed], cx
        mov     word [produced_at], 0
        call    .beyond_size
        jfar    c, .failed
        mov     [output_fill], cx
        call    flush_output
        test    ax, ax
        jfar    nz, .error
        mov     al, [expand_last]
        mov     [finished], al
        jmp     .produced
.decode:
        mov     cx, [output_size]
        sub     cx, [output_fill]
        cmp     cx, 500
        ja      .room
        call    flush_output
        test    ax, ax
        jfar    nz, .error
        mov     cx, [output_size]
.room:  cmp     cx, 4096
        jbe     .call
        mov     cx, 4096
.call:  mov     dx, cx
        mov     cx, [block_left]
        mov     si, [input_offset]
        mov     di, [output_fill]
        mov     [produced_at], di
        mov     es, [output_segment]
        mov     ds, [input_segment]
        push    bp
        call    [cs:decoder_expand]
        pop     bp
        mov     bx, cs
        mov     ds, bx
        mov     es, bx
        mov     [finished], al
        mov     [produced], dx
        mov     [consumed], cx
        add     [output_fill], dx
        add     [input_offset], cx
        mov     cx, dx
        call    .beyond_size
        jc      .failed
.produced:
        mov     cx, [produced]
        add     [bytes_out], cx
        adc     word [bytes_out + 2], 0
        mov     si, [produced_at]
        push    ds
        mov     ds, [write_segment]
        call    crc16_update
        pop     ds
        call    update_progress
        cmp     byte [finished], 1
        je      .finished
        mov     ax, [consumed]
        sub     [block_left], ax
        jfar    nz, .process
        jmp     .block
.finished:
        call    write_backspaces
        mov     ax, [running_crc]
        cmp     ax, [header + crc]
        jne     .damaged
        call    flush_output
        test    ax, ax
        jnz     .error
        mov     si, text_finished
        call    write_line
        clc
        ret
.error: call    report_error
.failed:
        stc
        ret
.damaged:
        call    report_member_damaged
        ret

; .beyond_size: a member never grows past its stated size: more bytes than expanded_size is
; damage, reported before any of them is written. The output has reached the stated size, which
; earns the whole bar, whichever call of the decoder crossed it.
;   in: CX = the bytes just produced.  out: CF set after the report.  clobbers: AX DX SI, and CX
;   after a report.
.beyond_size:
        mov     ax, [bytes_out]
        mov     dx, [bytes_out + 2]
        add     ax, cx
        adc     dx, 0
        cmp     dx, [header + expanded_size + 2]
        jne     .compare
        cmp     ax, [header + expanded_size]
.compare:
        jbe     .within
        mov     cx, 10
        sub     cx, [cells_shown]
        mov     dl, 0xDB
        call    put_repeated
        mov     word [cells_shown], 10
        call    write_backspaces
        jmp     report_member_damaged
.within:
        clc
        ret
