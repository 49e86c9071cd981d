; Method 10: recycling LZW under the 0x90 run-length layer.
;
; Codes are read least significant bit first. In the flagged layout a flag bit comes before each
; code (0: an 8-bit literal follows, 1: a code_width-bit reference, 0 being the end code); in
; the flagless layout every code is code_width bits, 0 to 255 being the literals 255 down to 0,
; 256 the end code and 257 up the entries. The layout follows the share of references among the
; last 500 codes. Once all 7,935 entries exist, each new one replaces the entry a circular scan
; over the age counters picks.
;
; Where a call stops (resume_state), named for what it waits for:
;
;   next_code -> flag_bit (flagged only) -> field_start -> middle_byte -> last_byte
;       ^                                  (a field may end in any of these three)
;       |                                                   |
;   dictionary update <- stack <-> run  <- string built <---+
;
; The scalar state is copied into the program's data on entry (where BP points during the
; call) and stored back on every return of 0, in the C++ form's layout (width_limit included),
; so that what another decoder finds there afterwards is the same in both. During a call DS:SI = the input (DS is the work area while strings and entries are
; handled), ES:DI = the output. The string of a code is walked once onto output_stack, in its
; order and ending at stack_top, and goes out from there.

        cpu     8086

m10_next_code           equ     0       ; resume states
m10_flag_bit_wanted     equ     1
m10_field_start         equ     2
m10_stack               equ     3
m10_run                 equ     4
m10_middle_byte         equ     5
m10_last_byte           equ     6

m10_scalars_size        equ     34      ; the work area: the scalars, then the tables
m10_output_stack        equ     34      ; 7,936 bytes
m10_stack_top           equ     m10_output_stack + 7936
m10_prefix_table        equ     m10_stack_top   ; 7,936 words: a literal (-1 - byte) or an entry
m10_suffix_table        equ     m10_prefix_table + 2 * 7936
m10_age_table           equ     m10_suffix_table + 7936
m10_history_ring        equ     m10_age_table + 7936    ; 500 bytes, to the work area's end
m10_max_entry           equ     7935

; method10_init: a new member.
;   out: CF clear.  clobbers: AX CX DI.
method10_init:
        push    es
        mov     es, [cs:work_segment]
        xor     di, di
        xor     ax, ax
        mov     cx, m10_scalars_size / 2
        rep     stosw
        mov     di, m10_history_ring
        mov     cx, 250
        rep     stosw
        mov     byte [es:m10_code_width - m10_locals], 1
        mov     byte [es:m10_flagged_mode - m10_locals], 1
        mov     byte [es:m10_width_limit - m10_locals], 2
        mov     word [es:m10_recycle_cursor - m10_locals], 1
        pop     es
        clc
        ret

; m10_load: the scalars from the work area into the program's data.
;   clobbers: CX SI DI; ES = the program segment on return.
m10_load:
        push    ds
        mov     ds, [cs:work_segment]
        push    cs
        pop     es
        xor     si, si
        mov     di, m10_locals
        mov     cx, m10_scalars_size / 2
        rep     movsw
        pop     ds
        ret

; method10_expand: the decoder contract (see the pipeline).
method10_expand:
        mov     bp, m10_locals          ; the scalars, BP-relative in the program's segment
        mov     [bp + m10_in_segment - m10_locals], ds
        mov     [bp + m10_in_start - m10_locals], si
        add     cx, si
        mov     [bp + m10_in_end - m10_locals], cx
        mov     [bp + m10_out_start - m10_locals], di
        add     dx, di
        mov     [bp + m10_out_end - m10_locals], dx
        push    es
        push    si
        push    di
        call    m10_load
        pop     di
        pop     si
        pop     es
        mov     bx, [bp + m10_resume_state - m10_locals]
        shl     bx, 1
        jmp     [cs:.resume + bx]
.resume:
        dw      m10_code, m10_flag, m10_field, m10_string, m10_rest_of_run
        dw      m10_middle, m10_last

; m10_code: the next code, if there is room for its string.
m10_code:
        cmp     di, [bp + m10_out_end - m10_locals]
        jne     .room
        cmp     si, [bp + m10_in_end - m10_locals]
        jne     .wait
        cmp     byte [cs:expand_last], 0
        jfar    ne, m10_finished
.wait:  mov     word [bp + m10_resume_state - m10_locals], m10_next_code
        jmp     m10_suspend
.room:  mov     al, [bp + m10_code_width - m10_locals]
        xor     ah, ah
        mov     [bp + m10_bits_wanted - m10_locals], ax
        cmp     byte [bp + m10_flagged_mode - m10_locals], 0
        je      m10_field

; m10_flag: the flag bit of a code in the flagged layout.
m10_flag:
        cmp     si, [bp + m10_in_end - m10_locals]
        jne     .have
        mov     word [bp + m10_resume_state - m10_locals], m10_flag_bit_wanted
        jmp     m10_out_of_input
.have:  mov     al, [si]
        mov     cl, [bp + m10_bit_position - m10_locals]
        shr     al, cl
        and     ax, 1
        mov     [bp + m10_flag_bit - m10_locals], ax
        call    m10_take_bit
        cmp     word [bp + m10_flag_bit - m10_locals], 0
        jne     m10_field
        mov     word [bp + m10_bits_wanted - m10_locals], 8

; m10_field: the first part of the code field; a field that the byte holds whole is complete.
m10_field:
        cmp     si, [bp + m10_in_end - m10_locals]
        jne     .have
        mov     word [bp + m10_resume_state - m10_locals], m10_field_start
        jmp     m10_out_of_input
.have:  mov     al, [si]
        xor     ah, ah
        mov     cl, [bp + m10_bit_position - m10_locals]
        shr     ax, cl
        mov     ch, 8
        sub     ch, cl                  ; bits the byte still has
        mov     bx, [bp + m10_bits_wanted - m10_locals]
        cmp     bl, ch
        ja      .spans
        mov     cl, bl
        call    m10_low_bits
        add     [bp + m10_bit_position - m10_locals], bx
        cmp     word [bp + m10_bit_position - m10_locals], 8
        jne     m10_complete
        inc     si
        mov     word [bp + m10_bit_position - m10_locals], 0
        jmp     m10_complete
.spans: inc     si
        mov     [bp + m10_current_code - m10_locals], ax
        mov     cl, ch
        xor     ch, ch
        sub     bx, cx
        mov     [bp + m10_bit_position - m10_locals], bx       ; bits missing
        mov     [bp + m10_bits_wanted - m10_locals], cx        ; bits assembled
        cmp     bx, 8
        jbe     m10_last

; m10_middle: the whole middle byte of a field that spans three bytes.
m10_middle:
        cmp     si, [bp + m10_in_end - m10_locals]
        jne     .have
        mov     word [bp + m10_resume_state - m10_locals], m10_middle_byte
        jmp     m10_out_of_input
.have:  lodsb
        xor     ah, ah
        mov     cl, [bp + m10_bits_wanted - m10_locals]
        shl     ax, cl
        or      [bp + m10_current_code - m10_locals], ax
        add     word [bp + m10_bits_wanted - m10_locals], 8
        sub     word [bp + m10_bit_position - m10_locals], 8

; m10_last: the last, partial byte of a field.
m10_last:
        cmp     si, [bp + m10_in_end - m10_locals]
        jne     .have
        mov     word [bp + m10_resume_state - m10_locals], m10_last_byte
        jmp     m10_out_of_input
.have:  mov     al, [si]
        xor     ah, ah
        mov     cl, [bp + m10_bit_position - m10_locals]
        call    m10_low_bits
        mov     cl, [bp + m10_bits_wanted - m10_locals]
        shl     ax, cl
        or      ax, [bp + m10_current_code - m10_locals]
        cmp     word [bp + m10_bit_position - m10_locals], 8
        jne     m10_complete
        inc     si
        mov     word [bp + m10_bit_position - m10_locals], 0

; m10_complete: the field's value (AX) as a code value; the end code ends the member, any
; other code's string is walked onto output_stack.
m10_complete:
        cmp     byte [bp + m10_flagged_mode - m10_locals], 0
        je      .flagless
        cmp     word [bp + m10_flag_bit - m10_locals], 0
        jne     .code
        not     ax                      ; a literal: -1 - value
        jmp     .code
.flagless:
        sub     ax, 256
.code:  mov     [bp + m10_current_code - m10_locals], ax
        test    ax, ax
        jnz     m10_walk
        mov     cx, [bp + m10_in_end - m10_locals]     ; the end code: all offered input counts as consumed
        sub     cx, [bp + m10_in_start - m10_locals]
        jmp     m10_return_finished

; m10_walk: the string of current_code onto output_stack, its last byte at stack_top: the
; entries of the chain within the entries written (each marked age 4), at most 7,935 of them,
; then a literal, or 0xFF where the chain leaves the entries written.
; A code is never 0 here and no entry's prefix is 0, so a value above last_entry (unsigned)
; is a literal (negative) or leaves the entries written (positive).
m10_walk:
        push    es
        push    di
        mov     es, [cs:work_segment]
        push    es
        pop     ds
        mov     bx, ax
        mov     di, m10_stack_top - 1
        std
        mov     cx, m10_max_entry
        mov     dx, [bp + m10_last_entry - m10_locals]
.step:  cmp     bx, dx
        ja      .left
        mov     byte [m10_age_table + bx], 4
        mov     al, [m10_suffix_table + bx]
        stosb
        shl     bx, 1
        mov     bx, [m10_prefix_table + bx]
        loop    .step
.left:  test    bx, bx
        jg      .invalid
        mov     al, bl                  ; a literal: -1 - the byte
        not     al
        jmp     .first
.invalid:
        mov     al, 0xFF
.first: stosb
        cld
        mov     [bp + m10_first_byte - m10_locals], al
        mov     ax, m10_stack_top - 1
        sub     ax, di
        mov     [bp + m10_stack_depth - m10_locals], ax
        pop     di
        pop     es
        mov     ds, [bp + m10_in_segment - m10_locals]

; m10_string: the bytes of the string still owed, through the run-length layer: plain bytes
; (no escape pending, none of them 0x90) as a stretch, as many as the room takes; the escape
; and the byte after it one at a time.
m10_string:
        mov     cx, [bp + m10_stack_depth - m10_locals]
        jcxz    .update
        cmp     byte [bp + m10_escape_pending - m10_locals], 0
        jne     .one
        mov     ax, [bp + m10_out_end - m10_locals]
        sub     ax, di
        cmp     cx, ax
        jbe     .stretch
        mov     cx, ax
.stretch:
        push    si
        mov     ds, [cs:work_segment]
        mov     si, m10_stack_top
        sub     si, [bp + m10_stack_depth - m10_locals]
        mov     bx, cx
.stretch_byte:
        lodsb
        cmp     al, 0x90
        je      .escape
        stosb
        loop    .stretch_byte
.escape:
        pop     si
        mov     ds, [bp + m10_in_segment - m10_locals]
        sub     bx, cx                  ; the plain bytes written
        jz      .one
        sub     [bp + m10_stack_depth - m10_locals], bx
        mov     al, [es:di - 1]
        mov     [bp + m10_last_plain_byte - m10_locals], al
        jmp     .next
.update:
        jmp     m10_update
.one:   push    si
        mov     ds, [cs:work_segment]
        mov     si, m10_stack_top
        sub     si, [bp + m10_stack_depth - m10_locals]
        lodsb
        pop     si
        mov     ds, [bp + m10_in_segment - m10_locals]
        dec     word [bp + m10_stack_depth - m10_locals]
        cmp     byte [bp + m10_escape_pending - m10_locals], 0
        je      .plain
        test    al, al
        jnz     .count
        mov     al, 0x90
        stosb
        mov     byte [bp + m10_escape_pending - m10_locals], 0
        jmp     .next
.count: xor     ah, ah
        dec     ax
        mov     [bp + m10_run_left - m10_locals], ax
        call    m10_put_run
        jnz     .in_run
        mov     byte [bp + m10_escape_pending - m10_locals], 0
        jmp     .next
.in_run:
        mov     word [bp + m10_resume_state - m10_locals], m10_run
        jmp     m10_suspend
.plain: cmp     al, 0x90
        jne     .byte
        mov     byte [bp + m10_escape_pending - m10_locals], 1
        jmp     .next
.byte:  stosb
        mov     [bp + m10_last_plain_byte - m10_locals], al
.next:  cmp     di, [bp + m10_out_end - m10_locals]
        jne     m10_string
        cmp     word [bp + m10_stack_depth - m10_locals], 0
        je      m10_update
        mov     word [bp + m10_resume_state - m10_locals], m10_stack
        jmp     m10_suspend

; m10_rest_of_run: the rest of a run, then the rest of the string.
m10_rest_of_run:
        call    m10_put_run
        jz      .served
        jmp     m10_string.in_run
.served:
        mov     byte [bp + m10_escape_pending - m10_locals], 0
        jmp     m10_string.next

; m10_put_run: copies of last_plain_byte, as many as run_left owes and the room takes.
;   out: ZF set when the run is served.  clobbers: AX CX.
m10_put_run:
        mov     cx, [bp + m10_out_end - m10_locals]
        sub     cx, di
        cmp     cx, [bp + m10_run_left - m10_locals]
        jbe     .fill
        mov     cx, [bp + m10_run_left - m10_locals]
.fill:  sub     [bp + m10_run_left - m10_locals], cx
        mov     al, [bp + m10_last_plain_byte - m10_locals]
        rep     stosb
        cmp     word [bp + m10_run_left - m10_locals], 0
        ret

; m10_update: once the whole string has gone through the layer: the history, the layout, and
; the new entry (previous_code's string and this string's first byte); the member's first code
; makes none and is not recorded.
m10_update:
        mov     ax, [bp + m10_previous_code - m10_locals]
        test    ax, ax
        jz      .done
        push    si
        mov     ds, [cs:work_segment]
        mov     bx, [bp + m10_ring_cursor - m10_locals]
        xor     dl, dl                  ; 1 for a reference
        cmp     word [bp + m10_current_code - m10_locals], 0
        jle     .record
        inc     dl
.record:
        mov     al, dl
        sub     al, [m10_history_ring + bx]
        cbw
        add     [bp + m10_ring_references - m10_locals], ax
        mov     [m10_history_ring + bx], dl
        inc     bx
        cmp     bx, 500
        jb      .cursor
        xor     bx, bx
.cursor:
        mov     [bp + m10_ring_cursor - m10_locals], bx
        xor     al, al
        cmp     word [bp + m10_ring_references - m10_locals], 375
        jge     .layout
        inc     al
.layout:
        mov     [bp + m10_flagged_mode - m10_locals], al
        mov     bx, [bp + m10_last_entry - m10_locals]
        cmp     bx, m10_max_entry
        jae     .recycle
        inc     bx
        mov     [bp + m10_last_entry - m10_locals], bx
        call    m10_limit
        cmp     bx, ax
        jb      .write
        inc     byte [bp + m10_code_width - m10_locals]
        jmp     .write
.recycle:
        call    m10_recycle_scan
.write: mov     al, [bp + m10_first_byte - m10_locals]
        mov     [m10_suffix_table + bx], al
        mov     byte [m10_age_table + bx], 2
        mov     ax, [bp + m10_previous_code - m10_locals]
        shl     bx, 1
        mov     [m10_prefix_table + bx], ax
        pop     si
        mov     ds, [bp + m10_in_segment - m10_locals]
.done:  mov     ax, [bp + m10_current_code - m10_locals]
        mov     [bp + m10_previous_code - m10_locals], ax
        jmp     m10_code

; m10_recycle_scan: the slot for a new entry once the dictionary is full: from the entry after
; recycle_cursor on, every entry passed loses one from its age (0 wraps to 255); the scan
; stops at the first that reaches 0, or after a full lap. The slot is the first lowest age met.
;   in: DS = the work area.  out: BX = the slot.  clobbers: AX CX DX.
m10_recycle_scan:
        mov     dx, [bp + m10_recycle_cursor - m10_locals]
        mov     bx, dx
        call    .advance
        mov     cx, bx                  ; the first entry visited is taken to begin with
        mov     ah, [m10_age_table + bx]
.age:   dec     byte [m10_age_table + bx]
        jz      .stop
        cmp     bx, dx
        je      .stop
        call    .advance
        mov     al, [m10_age_table + bx]
        cmp     al, ah
        jae     .age
        mov     ah, al
        mov     cx, bx
        jmp     .age
.stop:  mov     [bp + m10_recycle_cursor - m10_locals], bx
        mov     bx, cx
        ret
.advance:
        inc     bx
        cmp     bx, m10_max_entry
        jbe     .advanced
        mov     bx, 1
.advanced:
        ret

; m10_limit: the entry number at which code_width grows: 2^code_width in the flagged layout,
; 2^code_width - 256 in the flagless one.
;   out: AX.  clobbers: CL.
m10_limit:
        mov     cl, [bp + m10_code_width - m10_locals]
        mov     ax, 1
        shl     ax, cl
        cmp     byte [bp + m10_flagged_mode - m10_locals], 0
        jne     .done
        sub     ax, 256
.done:  ret

; m10_take_bit: one bit of the current byte used.
;   clobbers: nothing.
m10_take_bit:
        inc     word [bp + m10_bit_position - m10_locals]
        cmp     word [bp + m10_bit_position - m10_locals], 8
        jne     .done
        inc     si
        mov     word [bp + m10_bit_position - m10_locals], 0
.done:  ret

; m10_low_bits: the low n bits of a value.
;   in: AX = the value, CL = n (0 to 8).  out: AX.  clobbers: DX.
m10_low_bits:
        mov     dx, 1
        shl     dx, cl
        dec     dx
        and     ax, dx
        ret

; m10_out_of_input: every offered byte is used; on the last block the unfinished code is
; dropped.
m10_out_of_input:
        cmp     byte [cs:expand_last], 0
        je      m10_suspend
        jmp     m10_finished

; m10_suspend: the scalars back into the work area; the call returns 0.
m10_suspend:
        call    m10_limit
        mov     [bp + m10_width_limit - m10_locals], ax
        push    es
        push    si
        push    di
        mov     es, [cs:work_segment]
        push    cs
        pop     ds
        mov     si, m10_locals
        xor     di, di
        mov     cx, m10_scalars_size / 2
        rep     movsw
        pop     di
        pop     si
        pop     es
        mov     cx, si
        sub     cx, [bp + m10_in_start - m10_locals]
        mov     dx, di
        sub     dx, [bp + m10_out_start - m10_locals]
        xor     al, al
        ret

; m10_finished: the member is complete: the bytes taken and written, result 1.
m10_finished:
        mov     cx, si
        sub     cx, [bp + m10_in_start - m10_locals]
m10_return_finished:
        mov     dx, di
        sub     dx, [bp + m10_out_start - m10_locals]
        mov     al, 1
        ret
