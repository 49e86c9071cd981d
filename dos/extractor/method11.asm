; Method 11: LZ77 over an 8,192-byte window, with literals, match lengths and the end code read
; through a code tree that the member stores ahead of its codes.
;
; Resume states, named for what the next call waits for:
;
;   count_low -> count_high -> width -> entries        the member's header
;        |  (tree built, window of spaces)
;        v
;   symbol -> tree_walk -> (literal) ------------------> symbol
;                       -> (end code) -> finished, result 1
;                       -> (length) -> match_room -> distance_high -> distance_low -> symbol
;
; Any state can stop for input; symbol (after a literal that used up the room) and match_room
; (a match no shorter than the room left) stop for room.
;
; Output is decoded into the history in the work area, where every match finds its source
; right behind it (8,192 spaces stand before the member's first byte), and is copied to the
; caller's buffer at each return; when the history has no room for a call's output, its last
; 8,192 bytes move back to its start. Input bytes are taken one at a time into the bit buffer
; (at most 16 bits), as they are needed. The state is copied into the program's data for a call
; (BP points at it) and stored back at every return. During the codes DS = ES = the work area
; (DS the input in m11_walk's table loop), SI = the input, DI = the history, DX = the pending
; bits (the next one in bit 0, zero above their count).

        cpu     8086

m11_count_low           equ     0       ; resume states
m11_count_high          equ     1
m11_width_byte          equ     2
m11_entries             equ     3
m11_tree_walk           equ     4
m11_symbol              equ     5
m11_match_room          equ     6
m11_distance_high_part  equ     7
m11_distance_low_part   equ     8

m11_bit_buffer          equ     0       ; the work area: the state, the tree, the history
                                        ; (bytes 4 to 7 stay 0: the pending bits never pass 23)
m11_history_pos         equ     8
m11_entry_count         equ     10
m11_output_position     equ     12      ; 60 plus the bytes written so far; stops at 65,535
m11_entries_left        equ     14
m11_node                equ     16
m11_length              equ     18
m11_high                equ     20
m11_width               equ     22
m11_low_bits            equ     24
m11_bit_count           equ     26
m11_resume_state        equ     28
m11_state_size          equ     30      ; kept in the work area between calls
m11_in_segment          equ     30      ; the call's
m11_in_start            equ     32
m11_in_end              equ     34
m11_out                 equ     36
m11_out_segment         equ     38
m11_op_start            equ     40
m11_op_end              equ     42
m11_code_tree           equ     44      ; 629 words: an inner node as its value, a leaf as
                                        ; 0x8000 + the symbol
m11_lookup_symbol       equ     m11_code_tree + 2 * 629 ; by the next 9 bits: a leaf's symbol
                                        ; (its low byte), or the low byte of the node reached
m11_lookup_info         equ     m11_lookup_symbol + 512 ; a leaf's code length, plus
                                        ; m11_info_long for a symbol of 256 or more; or
                                        ; m11_info_deeper + the high bits of the node reached
m11_history             equ     m11_lookup_info + 512
m11_info_long           equ     0x10
m11_info_deeper         equ     0x80
m11_history_end         equ     40214
m11_window              equ     8192

; method11_init: a new member: the whole state cleared (no bits held, no entries), nothing
; written.
;   out: CF clear.  clobbers: AX CX DI.
method11_init:
        push    es
        mov     es, [cs:work_segment]
        xor     di, di
        xor     ax, ax
        mov     cx, m11_state_size / 2
        rep     stosw
        mov     word [es:m11_output_position], 60
        pop     es
        clc
        ret

; method11_expand: the decoder contract (see the pipeline).
method11_expand:
        mov     bp, m11_locals
        push    es
        push    di
        push    si
        push    cx
        mov     ax, ds
        mov     ds, [cs:work_segment]
        push    ss
        pop     es
        xor     si, si
        mov     di, bp
        mov     cx, m11_state_size / 2
        rep     movsw
        pop     cx
        pop     si
        pop     di
        pop     bx
        mov     [bp + m11_in_segment], ax
        mov     [bp + m11_out_segment], bx
        mov     [bp + m11_out], di
        mov     [bp + m11_in_start], si
        add     cx, si
        mov     [bp + m11_in_end], cx
        push    ds
        pop     es
        mov     di, [bp + m11_history_pos]   ; nothing written while the header is read
        mov     [bp + m11_op_start], di
        mov     [bp + m11_op_end], dx        ; the room, until the codes begin
        cmp     word [bp + m11_resume_state], m11_entries
        ja      m11_codes
        call    m11_header
        jfar    c, m11_leave
        mov     dx, [bp + m11_op_end]

; m11_codes: the room for this call in the history, then the state the last call left.
;   in: DX = the room.
m11_codes:
        mov     ax, [bp + m11_history_pos]
        add     ax, dx
        jc      .move
        cmp     ax, m11_history_end
        jbe     .placed
.move:  push    si
        mov     si, [bp + m11_history_pos]
        sub     si, m11_window
        mov     di, m11_history
        mov     cx, m11_window / 2
        rep     movsw
        pop     si
        mov     word [bp + m11_history_pos], m11_history + m11_window
.placed:
        mov     di, [bp + m11_history_pos]
        mov     [bp + m11_op_start], di
        add     dx, di
        mov     [bp + m11_op_end], dx
        mov     dx, [bp + m11_bit_buffer]
        mov     bx, [bp + m11_resume_state]
        sub     bx, m11_tree_walk
        cmp     bx, m11_distance_low_part - m11_tree_walk
        jfar    a, m11_finished
        shl     bx, 1
        jmp     [cs:.resume + bx]
.resume:
        dw      m11_walk_on, m11_walk, m11_match_room_test, m11_distance_high, m11_distance_low

; m11_walk: a symbol from the root: a code of up to 9 bits at once through the lookup table
; while 9 bits are held or a byte is there to make them up; the rest of a longer code, and a
; code that the block's end cuts, one bit at a time (m11_walk_step). A match whose room is
; there and whose distance bits are held or in the block's next two bytes is done here too;
; any other goes the long way (m11_long_symbol). The pending bits are in CH during the table's
; loop, and DS is the input.
m11_walk:
        mov     ch, [bp + m11_bit_count]
        mov     ds, [bp + m11_in_segment]
.next:  cmp     ch, 9
        jae     .have
.fetch: cmp     si, [bp + m11_in_end]
        je      .slow
        lodsb
        xor     ah, ah
        mov     cl, ch
        shl     ax, cl
        or      dx, ax
        add     ch, 8
        cmp     ch, 9
        jb      .fetch
.have:  mov     bx, dx
        and     bx, 0x1FF
        mov     cl, [es:m11_lookup_info + bx]
        test    cl, m11_info_long | m11_info_deeper
        jnz     .other
        mov     al, [es:m11_lookup_symbol + bx]
        shr     dx, cl
        sub     ch, cl
        stosb
        cmp     di, [bp + m11_op_end]
        jne     .next
        call    .leave_table
        jmp     m11_suspend
.other: mov     bl, [es:m11_lookup_symbol + bx]
        test    cl, m11_info_deeper
        jnz     .deeper
        and     cl, 0x0F                ; a length, end code or damaged symbol
        shr     dx, cl
        sub     ch, cl
        mov     bh, 1
        test    bl, bl
        jz      .long                   ; the end code
        mov     ax, [bp + m11_in_end]
        sub     ax, si
        cmp     ax, 2
        jb      .long
        xor     bh, bh
        add     bx, 2                   ; the length: the symbol less 254
        mov     [bp + m11_length], bx
        mov     ax, [bp + m11_op_end]
        sub     ax, di
        cmp     ax, bx
        ja      .match
        add     bx, 254                 ; the symbol again
.long:  call    .leave_table
        jmp     m11_long_symbol
.deeper:
        and     cl, 3                   ; all 9 bits walked: the rest bit by bit
        mov     bh, cl
        shr     dx, 1
        mov     dl, dh
        xor     dh, dh
        sub     ch, 9
        call    .leave_table
        jmp     m11_walk_step
.slow:  call    .leave_table
        mov     bx, [bp + m11_entry_count]
        sub     bx, 2
        jmp     m11_walk_step
.leave_table:
        mov     [bp + m11_bit_count], ch
        push    es
        pop     ds
        ret
.match: cmp     ch, 8                   ; H, by the next eight bits
        jae     .high
        lodsb
        xor     ah, ah
        mov     cl, ch
        shl     ax, cl
        or      dx, ax
        add     ch, 8
.high:  mov     bl, dl
        xor     bh, bh
        mov     bl, [cs:m11_high_of + bx]
        mov     cl, [cs:m11_length_of + bx]
        shr     dx, cl
        sub     ch, cl
        mov     cl, 7                   ; the low-bit count
        cmp     word [bp + m11_output_position], 4096
        jae     .low
        call    m11_low_count
        mov     cl, al
.low:   cmp     ch, cl
        jae     .distance
        push    cx
        lodsb
        xor     ah, ah
        mov     cl, ch
        shl     ax, cl
        or      dx, ax
        pop     cx
        add     ch, 8
.distance:
        mov     ax, 1
        shl     ax, cl
        dec     ax
        and     ax, dx
        shr     dx, cl
        sub     ch, cl
        shl     bx, cl
        add     bx, ax
        inc     bx                      ; D
        mov     al, ch
        push    ds
        push    si
        push    es
        pop     ds
        mov     si, di
        sub     si, bx
        mov     cx, [bp + m11_length]
        cmp     bx, 1
        je      .bytes
        shr     cx, 1                   ; two bytes back or more: by words, the same as by bytes
        rep     movsw
        adc     cx, cx
.bytes: rep     movsb
        pop     si
        pop     ds
        mov     ch, al
        jmp     .next

m11_walk_on:
        mov     bx, [bp + m11_node]
m11_walk_step:
        cmp     byte [bp + m11_bit_count], 0
        jne     .bit
        call    m11_fetch
        jnc     .byte
        mov     [bp + m11_node], bx
        mov     word [bp + m11_resume_state], m11_tree_walk
        jmp     m11_wait
.byte:  mov     dl, al
        mov     byte [bp + m11_bit_count], 8
.bit:   mov     ax, dx
        and     ax, 1
        add     bx, ax
        shr     dx, 1
        dec     byte [bp + m11_bit_count]
        shl     bx, 1
        mov     bx, [m11_code_tree + bx]
        test    bx, bx
        jns     m11_walk_step
        and     bx, 0x7FFF              ; a leaf: the symbol
        cmp     bx, 256
        jae     m11_long_symbol
        mov     al, bl
        stosb
        mov     word [bp + m11_resume_state], m11_symbol
        cmp     di, [bp + m11_op_end]
        jfar    ne, m11_walk
        jmp     m11_suspend

; m11_long_symbol: a symbol of 256 or more: the end code, or a match length.
;   in: BX = the symbol.
m11_long_symbol:
        cmp     bx, 256
        jfar    e, m11_finished            ; the end code
        sub     bx, 254
        mov     [bp + m11_length], bx
        mov     word [bp + m11_resume_state], m11_match_room

; m11_match_room_test: a match is begun only with more room left than its length.
m11_match_room_test:
        mov     ax, [bp + m11_op_end]
        sub     ax, di
        cmp     ax, [bp + m11_length]
        ja      .room
        jmp     m11_suspend
.room:  mov     word [bp + m11_resume_state], m11_distance_high_part

; m11_distance_high: H, found from the next eight bits, of which its code's length is used;
; on the final block missing bits count as 0 bits.
m11_distance_high:
        cmp     byte [bp + m11_bit_count], 8
        jae     .have
        call    m11_fetch
        jnc     .add
        cmp     byte [cs:expand_last], 0
        jne     .have
        jmp     m11_suspend
.add:   call    m11_add_byte
.have:  mov     bl, dl
        xor     bh, bh
        mov     bl, [cs:m11_high_of + bx]
        mov     [bp + m11_high], bx
        mov     cl, [cs:m11_length_of + bx]
        call    m11_drop
        call    m11_low_count
        mov     [bp + m11_low_bits], ax
        mov     word [bp + m11_resume_state], m11_distance_low_part

; m11_distance_low: the low bits, then the copy of the match from D bytes back.
m11_distance_low:
        mov     cl, [bp + m11_low_bits]
        cmp     byte [bp + m11_bit_count], cl
        jae     .have
        call    m11_fetch
        jnc     .add
        cmp     byte [cs:expand_last], 0
        jne     .have
        jmp     m11_suspend
.add:   call    m11_add_byte
.have:  mov     cx, [bp + m11_low_bits]
        mov     ax, 1
        shl     ax, cl
        dec     ax
        and     ax, dx
        call    m11_drop
        mov     bx, [bp + m11_high]
        mov     cx, [bp + m11_low_bits]
        shl     bx, cl
        add     bx, ax
        inc     bx                      ; D
        push    si
        mov     si, di
        sub     si, bx
        mov     cx, [bp + m11_length]
        cmp     bx, 1
        je      .bytes
        shr     cx, 1
        rep     movsw
        adc     cx, cx
.bytes: rep     movsb
        pop     si
        mov     word [bp + m11_resume_state], m11_symbol
        jmp     m11_walk

; m11_low_count: the count of a distance's low bits, by p = 60 plus the bytes written before
; the match: 0 below 64, then the number of p's highest set bit less 5, at most 7.
;   in: DI = where the match goes.  out: AX.
m11_low_count:
        mov     ax, [bp + m11_output_position]
        cmp     ax, 4096
        jae     .widest
        add     ax, di
        sub     ax, [bp + m11_op_start]
        push    cx
        xor     cx, cx
        cmp     ax, 64
        jb      .count
        mov     cx, -6
.bits:  inc     cx
        shr     ax, 1
        jnz     .bits
        cmp     cx, 7
        jbe     .count
        mov     cx, 7
.count: mov     ax, cx
        pop     cx
        ret
.widest:
        mov     ax, 7
        ret

; m11_fetch: the next input byte.
;   out: AL = the byte, or CF set when the block has none left.  clobbers: AX.
m11_fetch:
        cmp     si, [bp + m11_in_end]
        je      .none
        mov     ax, [bp + m11_in_segment]
        push    ds
        mov     ds, ax
        lodsb
        pop     ds
        clc
        ret
.none:  stc
        ret

; m11_add_byte: a byte behind the pending bits (fewer than eight are held).
;   in: AL = the byte.  clobbers: AX CX.
m11_add_byte:
        xor     ah, ah
        mov     cl, byte [bp + m11_bit_count]
        shl     ax, cl
        or      dx, ax
        add     byte [bp + m11_bit_count], 8
        ret

; m11_drop: n pending bits used; at the end of the final block no more than are held.
;   in: CL = n.  clobbers: CX.
m11_drop:
        cmp     cl, byte [bp + m11_bit_count]
        jbe     .shift
        mov     cl, byte [bp + m11_bit_count]
.shift: sub     byte [bp + m11_bit_count], cl
        shr     dx, cl
        ret

; m11_header: the entry count, the entry width and the tree entries, read through the 32-bit
; bit buffer of the work area; then the window of spaces. Damaged values end the member.
;   out: CF set: leave with AL = the result.
m11_header:
        mov     bx, [bp + m11_resume_state]
        shl     bx, 1
        jmp     [cs:.resume + bx]
.resume:
        dw      .count_low, .count_high, .width, .entries
.count_low:
        call    .byte
        jfar    c, .wait
        mov     [bp + m11_entry_count], ax
        mov     word [bp + m11_resume_state], m11_count_high
.count_high:
        call    .byte
        jc      .wait
        mov     [bp + m11_entry_count + 1], al
        mov     ax, [bp + m11_entry_count]
        cmp     ax, 2
        jb      .damaged
        cmp     ax, 629
        ja      .damaged
        mov     word [bp + m11_resume_state], m11_width_byte
.width: call    .byte
        jc      .wait
        mov     [bp + m11_width], ax
        dec     ax
        cmp     ax, 15
        ja      .damaged
        mov     ax, [bp + m11_entry_count]
        mov     [bp + m11_entries_left], ax
        mov     word [bp + m11_resume_state], m11_entries
.entries:
        cmp     word [bp + m11_entries_left], 0
        je      .built
        mov     cx, [bp + m11_width]
        call    .field
        jc      .wait
        mov     cx, [bp + m11_entry_count]
        cmp     ax, cx
        jae     .leaf
        dec     cx
        cmp     ax, cx
        jae     .damaged                ; an inner node above N - 2
        jmp     .store
.leaf:  sub     ax, cx
        cmp     ax, 509
        ja      .damaged
        or      ax, 0x8000
.store: mov     bx, [bp + m11_entry_count]
        sub     bx, [bp + m11_entries_left]
        shl     bx, 1
        mov     [m11_code_tree + bx], ax
        dec     word [bp + m11_entries_left]
        jmp     .entries
.built: call    m11_build_lookup
        mov     di, m11_history
        mov     cx, m11_window / 2
        mov     ax, 0x2020
        rep     stosw
        mov     [bp + m11_history_pos], di
        mov     word [bp + m11_resume_state], m11_symbol
        clc
        ret
.wait:  stc
        ret
.damaged:
        mov     al, 1
        stc
        ret
; .byte: the next 8 bits.  out: AX, or CF set and AL = the result of a wait.
.byte:  mov     cx, 8
; .field: the next CX bits (1 to 16) from the 32-bit buffer.  out: AX, or CF set and AL as above.
.field: cmp     [bp + m11_bit_count], cx
        jae     .take
        call    m11_fetch
        jc      .short
        push    cx
        xor     ah, ah
        xor     bx, bx
        mov     cx, [bp + m11_bit_count]
        jcxz    .placed
.shift: shl     ax, 1
        rcl     bx, 1
        loop    .shift
.placed:
        or      [bp + m11_bit_buffer], ax
        or      [bp + m11_bit_buffer + 2], bx
        add     word [bp + m11_bit_count], 8
        pop     cx
        jmp     .field
.take:  mov     ax, [bp + m11_bit_buffer]
        cmp     cx, 16
        jae     .whole
        mov     bx, 1
        shl     bx, cl
        dec     bx
        and     ax, bx
.whole: sub     [bp + m11_bit_count], cx
.drop:  shr     word [bp + m11_bit_buffer + 2], 1
        rcr     word [bp + m11_bit_buffer], 1
        loop    .drop
        clc
        ret
.short: mov     al, [cs:expand_last]    ; out of input: the member ends on the final block
        test    al, al
        jz      .stopped
        mov     al, 1
.stopped:
        stc
        ret

; m11_build_lookup: the lookup table of the tree: for every value of the next 9 bits, the walk
; from the root, bit 0 first: the leaf it meets and the bits it took, or the node it reached
; after all 9 (a tree with loops included).
;   in: DS = the work area.  clobbers: AX BX CX DX DI.
m11_build_lookup:
        xor     di, di                  ; the value
.value: mov     dx, di
        mov     bx, [bp + m11_entry_count]
        sub     bx, 2
        mov     cl, 1                   ; the bits taken
.step:  mov     ax, dx
        and     ax, 1
        add     bx, ax
        shl     bx, 1
        mov     bx, [m11_code_tree + bx]
        shr     dx, 1
        test    bx, bx
        js      .leaf
        inc     cl
        cmp     cl, 9
        jbe     .step
        mov     cl, bh
        or      cl, m11_info_deeper
        jmp     .store
.leaf:  test    bh, 1
        jz      .store
        or      cl, m11_info_long
.store: mov     [m11_lookup_symbol + di], bl
        mov     [m11_lookup_info + di], cl
        inc     di
        cmp     di, 512
        jb      .value
        ret

; m11_wait: input ran out: the member ends on the final block, else the next call goes on.
m11_wait:
        mov     al, [cs:expand_last]
        test    al, al
        jz      m11_leave
        mov     al, 1
        jmp     m11_leave
m11_suspend:
        xor     al, al
        jmp     m11_leave
m11_finished:
        mov     al, 1

; m11_leave: ends the call: the output from the history to the caller, the counts and the
; state stored.
;   in: AL = the result, DI = the end of the output in the history, DX the pending bits (once
;   the codes have begun).  BP = the call's state.
m11_leave:
        cmp     word [bp + m11_resume_state], m11_entries
        jbe     .counts
        mov     [bp + m11_bit_buffer], dx
.counts:
        mov     cx, di
        sub     cx, [bp + m11_op_start]
        mov     dx, cx                  ; produced
        mov     [bp + m11_history_pos], di
        add     [bp + m11_output_position], cx
        jnc     .position
        mov     word [bp + m11_output_position], 65535
.position:
        mov     bx, si
        sub     bx, [bp + m11_in_start]
        mov     si, [bp + m11_op_start]
        mov     di, [bp + m11_out]
        mov     es, [bp + m11_out_segment]
        shr     cx, 1
        rep     movsw
        adc     cx, cx
        rep     movsb
        push    ss                      ; the state back into the work area
        pop     ds
        mov     es, [cs:work_segment]
        mov     si, bp
        xor     di, di
        mov     cx, m11_state_size / 2
        rep     movsw
        mov     cx, bx
        ret

; m11_build_tables: the distance code's two tables, H for every value of the next eight stream
; bits and the code length of each H, from the code's pattern: in each group of H a prefix
; chosen by H's rank within the group (its rank modulo the period), then plain bits of the rank
; divided by the period, behind the four-bit prefix.
;   clobbers: AX BX CX DX SI DI.
m11_build_tables:
        mov     si, m11_groups
        xor     bx, bx                  ; H
.group: lodsb                           ; how many H the group has; 0 ends the list
        test    al, al
        jz      .done
        mov     dl, al
        lodsw                           ; AL = the period of the prefixes, AH = the code length
        mov     dh, al
        mov     [m11_code_length], ah
        xor     di, di                  ; the rank in the group
.h:     mov     ax, di
        div     dh                      ; AL = rank / period, AH = rank mod period
        mov     cl, 4
        shl     al, cl
        push    bx
        mov     bl, ah
        xor     bh, bh
        or      al, [si + bx]
        pop     bx
        xor     ah, ah                  ; the code's bits, the first one in the stream lowest
        mov     cl, [m11_code_length]
        mov     [m11_length_of + bx], cl
        push    di
        mov     di, ax
.fill:  mov     [m11_high_of + di], bl  ; every value that begins with the code
        mov     ax, 1
        shl     ax, cl
        add     di, ax
        cmp     di, 256
        jb      .fill
        pop     di
        inc     bx
        inc     di
        dec     dl
        jnz     .h
        mov     al, dh                  ; past the group's prefixes
        xor     ah, ah
        add     si, ax
        jmp     .group
.done:  ret

; The groups: how many H, the period, the code length, then the prefixes as numbers whose bit 0
; is the first bit in the stream (000; 0100 0010 0011; 1000 0110 0101 0111; 1010 1001 1011;
; 1100 1110 1101; 1111).
m11_groups:
        db      1, 1, 3, 0
        db      3, 3, 4, 2, 4, 12
        db      8, 4, 5, 1, 6, 10, 14
        db      12, 3, 6, 5, 9, 13
        db      24, 3, 7, 3, 7, 11
        db      16, 1, 8, 15
        db      0
