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
; The scalar state is copied into the program's data on entry and stored back on every return
; of 0. During a call DS:SI = the input (DS is the work area while strings and entries are
; handled), ES:DI = the output. The string of a code is walked once onto output_stack, in its
; order and ending at stack_top, and goes out from there.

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
        mov     [cs:m10_in_segment], ds
        mov     [cs:m10_in_start], si
        add     cx, si
        mov     [cs:m10_in_end], cx
        mov     [cs:m10_out_start], di
        add     dx, di
        mov     [cs:m10_out_end], dx
        push    es
        push    si
        push    di
        call    m10_load
        pop     di
        pop     si
        pop     es
        mov     bx, [cs:m10_resume_state]
        shl     bx, 1
        jmp     [cs:.resume + bx]
.resume:
        dw      m10_code, m10_flag, m10_field, m10_string, m10_rest_of_run
        dw      m10_middle, m10_last

; m10_code: the next code, if there is room for its string.
m10_code:
        cmp     di, [cs:m10_out_end]
        jne     .room
        cmp     si, [cs:m10_in_end]
        jne     .wait
        cmp     byte [cs:expand_last], 0
        jne     m10_finished
.wait:  mov     word [cs:m10_resume_state], m10_next_code
        jmp     m10_suspend
.room:  mov     ax, [cs:m10_code_width]
        mov     [cs:m10_bits_wanted], ax
        cmp     byte [cs:m10_flagged_mode], 0
        je      m10_field

; m10_flag: the flag bit of a code in the flagged layout.
m10_flag:
        cmp     si, [cs:m10_in_end]
        jne     .have
        mov     word [cs:m10_resume_state], m10_flag_bit_wanted
        jmp     m10_out_of_input
.have:  mov     al, [si]
        mov     cl, [cs:m10_bit_position]
        shr     al, cl
        and     ax, 1
        mov     [cs:m10_flag_bit], ax
        call    m10_take_bit
        cmp     word [cs:m10_flag_bit], 0
        jne     m10_field
        mov     word [cs:m10_bits_wanted], 8

; m10_field: the first part of the code field; a field that the byte holds whole is complete.
m10_field:
        cmp     si, [cs:m10_in_end]
        jne     .have
        mov     word [cs:m10_resume_state], m10_field_start
        jmp     m10_out_of_input
.have:  mov     al, [si]
        xor     ah, ah
        mov     cl, [cs:m10_bit_position]
        shr     ax, cl
        mov     ch, 8
        sub     ch, cl                  ; bits the byte still has
        mov     bx, [cs:m10_bits_wanted]
        cmp     bl, ch
        ja      .spans
        mov     cl, bl
        call    m10_low_bits
        add     [cs:m10_bit_position], bx
        cmp     word [cs:m10_bit_position], 8
        jne     m10_complete
        inc     si
        mov     word [cs:m10_bit_position], 0
        jmp     m10_complete
.spans: inc     si
        mov     [cs:m10_current_code], ax
        mov     cl, ch
        xor     ch, ch
        sub     bx, cx
        mov     [cs:m10_bit_position], bx       ; bits missing
        mov     [cs:m10_bits_wanted], cx        ; bits assembled
        cmp     bx, 8
        jbe     m10_last

; m10_middle: the whole middle byte of a field that spans three bytes.
m10_middle:
        cmp     si, [cs:m10_in_end]
        jne     .have
        mov     word [cs:m10_resume_state], m10_middle_byte
        jmp     m10_out_of_input
.have:  lodsb
        xor     ah, ah
        mov     cl, [cs:m10_bits_wanted]
        shl     ax, cl
        or      [cs:m10_current_code], ax
        add     word [cs:m10_bits_wanted], 8
        sub     word [cs:m10_bit_position], 8

; m10_last: the last, partial byte of a field.
m10_last:
        cmp     si, [cs:m10_in_end]
        jne     .have
        mov     word [cs:m10_resume_state], m10_last_byte
        jmp     m10_out_of_input
.have:  mov     al, [si]
        xor     ah, ah
        mov     cl, [cs:m10_bit_position]
        call    m10_low_bits
        mov     cl, [cs:m10_bits_wanted]
        shl     ax, cl
        or      ax, [cs:m10_current_code]
        cmp     word [cs:m10_bit_position], 8
        jne     m10_complete
        inc     si
        mov     word [cs:m10_bit_position], 0

; m10_complete: the field's value (AX) as a code value; the end code ends the member, any
; other code's string is walked onto output_stack.
m10_complete:
        cmp     byte [cs:m10_flagged_mode], 0
        je      .flagless
        cmp     word [cs:m10_flag_bit], 0
        jne     .code
        not     ax                      ; a literal: -1 - value
        jmp     .code
.flagless:
        sub     ax, 256
.code:  mov     [cs:m10_current_code], ax
        test    ax, ax
        jnz     m10_walk
        mov     cx, [cs:m10_in_end]     ; the end code: all offered input counts as consumed
        sub     cx, [cs:m10_in_start]
        jmp     m10_return_finished

; m10_walk: the string of current_code onto output_stack, its last byte at stack_top: the
; entries of the chain within the entries written (each marked age 4), at most 7,935 of them,
; then a literal, or 0xFF where the chain leaves the entries written.
m10_walk:
        push    si
        mov     ds, [cs:work_segment]
        mov     bx, ax
        mov     si, m10_stack_top
        mov     cx, m10_max_entry
        mov     dx, [cs:m10_last_entry]
.step:  test    bx, bx
        jle     .literal
        cmp     bx, dx
        ja      .invalid
        mov     byte [m10_age_table + bx], 4
        mov     al, [m10_suffix_table + bx]
        dec     si
        mov     [si], al
        shl     bx, 1
        mov     bx, [m10_prefix_table + bx]
        loop    .step
        test    bx, bx
        jg      .invalid
.literal:
        mov     al, bl
        not     al
        jmp     .first
.invalid:
        mov     al, 0xFF
.first: dec     si
        mov     [si], al
        mov     [cs:m10_first_byte], al
        mov     ax, m10_stack_top
        sub     ax, si
        mov     [cs:m10_stack_depth], ax
        pop     si
        mov     ds, [cs:m10_in_segment]

; m10_string: the bytes of the string still owed, through the run-length layer.
m10_string:
        cmp     word [cs:m10_stack_depth], 0
        je      m10_update
        push    si
        mov     ds, [cs:work_segment]
        mov     si, m10_stack_top
        sub     si, [cs:m10_stack_depth]
        lodsb
        pop     si
        mov     ds, [cs:m10_in_segment]
        dec     word [cs:m10_stack_depth]
        cmp     byte [cs:m10_escape_pending], 0
        je      .plain
        test    al, al
        jnz     .count
        mov     al, 0x90
        stosb
        mov     byte [cs:m10_escape_pending], 0
        jmp     .next
.count: xor     ah, ah
        dec     ax
        mov     [cs:m10_run_left], ax
        call    m10_put_run
        jnz     .in_run
        mov     byte [cs:m10_escape_pending], 0
        jmp     .next
.in_run:
        mov     word [cs:m10_resume_state], m10_run
        jmp     m10_suspend
.plain: cmp     al, 0x90
        jne     .byte
        mov     byte [cs:m10_escape_pending], 1
        jmp     .next
.byte:  stosb
        mov     [cs:m10_last_plain_byte], al
.next:  cmp     di, [cs:m10_out_end]
        jne     m10_string
        cmp     word [cs:m10_stack_depth], 0
        je      m10_update
        mov     word [cs:m10_resume_state], m10_stack
        jmp     m10_suspend

; m10_rest_of_run: the rest of a run, then the rest of the string.
m10_rest_of_run:
        call    m10_put_run
        jz      .served
        jmp     m10_string.in_run
.served:
        mov     byte [cs:m10_escape_pending], 0
        jmp     m10_string.next

; m10_put_run: copies of last_plain_byte, as many as run_left owes and the room takes.
;   out: ZF set when the run is served.  clobbers: AX CX.
m10_put_run:
        mov     cx, [cs:m10_out_end]
        sub     cx, di
        cmp     cx, [cs:m10_run_left]
        jbe     .fill
        mov     cx, [cs:m10_run_left]
.fill:  sub     [cs:m10_run_left], cx
        mov     al, [cs:m10_last_plain_byte]
        rep     stosb
        cmp     word [cs:m10_run_left], 0
        ret

; m10_update: once the whole string has gone through the layer: the history, the layout, and
; the new entry (previous_code's string and this string's first byte); the member's first code
; makes none and is not recorded.
m10_update:
        mov     ax, [cs:m10_previous_code]
        test    ax, ax
        jz      .done
        push    si
        mov     ds, [cs:work_segment]
        mov     bx, [cs:m10_ring_cursor]
        xor     dl, dl                  ; 1 for a reference
        cmp     word [cs:m10_current_code], 0
        jle     .record
        inc     dl
.record:
        mov     al, dl
        sub     al, [m10_history_ring + bx]
        cbw
        add     [cs:m10_ring_references], ax
        mov     [m10_history_ring + bx], dl
        inc     bx
        cmp     bx, 500
        jb      .cursor
        xor     bx, bx
.cursor:
        mov     [cs:m10_ring_cursor], bx
        xor     al, al
        cmp     word [cs:m10_ring_references], 375
        jge     .layout
        inc     al
.layout:
        mov     [cs:m10_flagged_mode], al
        mov     bx, [cs:m10_last_entry]
        cmp     bx, m10_max_entry
        jae     .recycle
        inc     bx
        mov     [cs:m10_last_entry], bx
        mov     cl, [cs:m10_code_width]
        mov     dx, 1
        shl     dx, cl
        cmp     byte [cs:m10_flagged_mode], 0
        jne     .limit
        sub     dx, 256
.limit: cmp     bx, dx
        jb      .write
        inc     byte [cs:m10_code_width]
        jmp     .write
.recycle:
        call    m10_recycle_scan
.write: mov     al, [cs:m10_first_byte]
        mov     [m10_suffix_table + bx], al
        mov     byte [m10_age_table + bx], 2
        mov     ax, [cs:m10_previous_code]
        shl     bx, 1
        mov     [m10_prefix_table + bx], ax
        pop     si
        mov     ds, [cs:m10_in_segment]
.done:  mov     ax, [cs:m10_current_code]
        mov     [cs:m10_previous_code], ax
        jmp     m10_code

; m10_recycle_scan: the slot for a new entry once the dictionary is full: from the entry after
; recycle_cursor on, every entry passed loses one from its age (0 wraps to 255); the scan
; stops at the first that reaches 0, or after a full lap. The slot is the first lowest age met.
;   in: DS = the work area.  out: BX = the slot.  clobbers: AX CX DX.
m10_recycle_scan:
        mov     dx, [cs:m10_recycle_cursor]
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
.stop:  mov     [cs:m10_recycle_cursor], bx
        mov     bx, cx
        ret
.advance:
        inc     bx
        cmp     bx, m10_max_entry
        jbe     .advanced
        mov     bx, 1
.advanced:
        ret

; m10_take_bit: one bit of the current byte used.
;   clobbers: nothing.
m10_take_bit:
        inc     word [cs:m10_bit_position]
        cmp     word [cs:m10_bit_position], 8
        jne     .done
        inc     si
        mov     word [cs:m10_bit_position], 0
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
        sub     cx, [cs:m10_in_start]
        mov     dx, di
        sub     dx, [cs:m10_out_start]
        xor     al, al
        ret

; m10_finished: the member is complete: the bytes taken and written, result 1.
m10_finished:
        mov     cx, si
        sub     cx, [cs:m10_in_start]
m10_return_finished:
        mov     dx, di
        sub     dx, [cs:m10_out_start]
        mov     al, 1
        ret
