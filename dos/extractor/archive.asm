; The archive behind the program: the header reader with its resynchronisation, and the trailer
; of extended records that carries the comments.

        cpu     8086

; read_into: a read through a handle into the program segment.
;   in: BX = the handle, CX = the count, DX = the buffer.  out: AX = the bytes read, or CF set
;   and AX = the DOS error code.
read_into:
        mov     ah, 0x3F
        int     0x21
        ret

; mark_next, mark_here: mark_position one past the current file position, or at it.
;   in: BX = the handle.  clobbers: AX CX DX.
mark_next:
        call    tell
        add     ax, 1
        adc     dx, 0
        jmp     store_mark
mark_here:
        call    tell
store_mark:
        mov     [mark_position], ax
        mov     [mark_position + 2], dx
        ret

; reset_header: the current header as a header cut short anywhere fails the validity rule:
; marker 0, the 28 bytes after it 0xFF.
;   clobbers: AX CX DI.
reset_header:
        mov     di, header
        mov     al, 0
        stosb
        mov     al, 0xFF
        mov     cx, member_header_size - 1
        rep     stosb
        ret

; header_is_valid: marker 0x1A, method 11 or less; for method 0 nothing more; the high word of
; compressed_size not negative, that of expanded_size at most 0x1CA.
;   out: ZF set when valid.  clobbers: AX.
header_is_valid:
        cmp     byte [header], 0x1A
        jne     .done
        mov     al, [header + 1]
        cmp     al, 11
        ja      .invalid
        test    al, al
        jz      .done
        test    byte [header + compressed_size + 3], 0x80
        jnz     .invalid
        cmp     word [header + expanded_size + 2], 0x1CA
        ja      .invalid
        cmp     al, al
.done:  ret
.invalid:
        or      al, 1                   ; ZF clear: AL is not 0 here, or becomes 1
        ret

; write_skipped: "Skipped ", the distance, " bytes."
;   in: DX:AX = the distance.  clobbers: AX BX CX DX SI DI.
write_skipped:
        push    dx
        push    ax
        mov     si, text_skipped
        call    write_string
        pop     ax
        pop     dx
        call    write_decimal
        mov     si, text_bytes
        jmp     write_line

; write_bad_header: the warning line; the archive is damaged, so the exit level rises to 1.
;   clobbers: AX DX SI.
write_bad_header:
        mov     si, text_bad_header
        call    write_line
        jmp     report_member_failed

; scan_to_marker: reads on through the input buffer, block by block, to the next byte equal to
; the marker; the file position is then one past it.
;   in: BX = the handle, AL = the marker.  out: CF clear when found; CF set at the end of the
;   file (AL = 1) or after a reported read error (AL = 2).  clobbers: AX CX DX SI DI.
scan_to_marker:
        mov     [scan_marker], al
.block: push    ds
        mov     cx, [input_size]
        mov     ds, [input_segment]
        xor     dx, dx
        call    read_into
        pop     ds
        jc      .error
        test    ax, ax
        jz      .end
        mov     cx, ax
        mov     si, ax                  ; bytes read
        push    es
        mov     es, [input_segment]
        xor     di, di
        mov     al, [scan_marker]
        repne   scasb
        pop     es
        jne     .block
        sub     si, di                  ; bytes read behind the marker: step back over them
        xor     cx, cx
        xor     dx, dx
        sub     dx, si
        sbb     cx, 0
        mov     ax, 0x4201
        int     0x21
        clc
        ret
.end:   mov     al, 1
        stc
        ret
.error: call    report_error
        mov     al, 2
        stc
        ret

; read_member_header: the next member header at the current position of member_handle, with
; resynchronisation over damage.
;   out: CF clear: a member (method 1 to 11) is in header and the file position is behind it.
;   CF set: the archive ends (end marker, end of the file, or a reported read error); in the
;   member loop an end of the file before the end marker raises the exit level to 1.
;   clobbers: AX BX CX DX SI DI.
read_member_header:
        mov     bx, [member_handle]
        call    mark_next
        call    reset_header
        mov     cx, member_header_size
        mov     dx, header
        call    read_into
        jfar    c, .error
        call    header_is_valid
        jfar    e, .result
        cmp     byte [quiet], 0
        jne     .quiet1
        call    write_bad_header
.quiet1:
        mov     ax, [mark_position]
        mov     [scan_origin], ax
        mov     dx, [mark_position + 2]
        mov     [scan_origin + 2], dx
        mov     bx, [member_handle]
        mov     cx, dx
        mov     dx, ax
        call    move_to
.scan:  mov     bx, [member_handle]
        mov     al, 0x1A
        call    scan_to_marker
        jc      .ended
        mov     bx, [member_handle]
        call    mark_here
        call    reset_header
        mov     byte [header], 0x1A
        mov     cx, member_header_size - 1
        mov     dx, header + 1
        call    read_into
        jc      .error
        call    header_is_valid
        je      .found
        mov     bx, [member_handle]     ; on right after this marker
        mov     dx, [mark_position]
        mov     cx, [mark_position + 2]
        call    move_to
        jmp     .scan
.found: cmp     byte [quiet], 0
        jne     .result
        mov     ax, [mark_position]
        mov     dx, [mark_position + 2]
        sub     ax, [scan_origin]
        sbb     dx, [scan_origin + 2]
        call    write_skipped
.result:
        cmp     byte [header + 1], 1    ; CF set for method 0, the end marker
        ret
.ended: cmp     al, 1
        jne     .end
        cmp     byte [quiet], 0
        jne     .end
        call    report_member_failed
.end:   stc
        ret
.error: call    report_error
        stc
        ret

; comment_not_found: no comment pending.
;   out: CF set.
comment_not_found:
        mov     word [record_head + 2], 0xFFFF
        stc
        ret

; next_comment_record: searches comment_handle for the next comment record.
;   out: CF clear when found (record_head holds it, the file position is at its text); CF set
;   when not (no comment pending).  clobbers: AX BX CX DX SI DI.
next_comment_record:
        mov     bx, [comment_handle]
        call    mark_next
        mov     cx, 8
        mov     dx, record_head
        call    read_into
        jfar    c, .error
        cmp     ax, 8
        jb      comment_not_found
        cmp     byte [record_head], 0xFE
        je      .record
        call    write_bad_header
        mov     bx, [comment_handle]
        mov     ax, [mark_position]
        mov     [scan_origin], ax
        mov     dx, [mark_position + 2]
        mov     [scan_origin + 2], dx
        mov     cx, dx
        mov     dx, ax
        call    move_to
        mov     bx, [comment_handle]
        mov     al, 0xFE
        call    scan_to_marker
        jc      comment_not_found
        mov     bx, [comment_handle]
        call    mark_here
        mov     cx, 7
        mov     dx, record_head + 1
        call    read_into
        jc      .error
        cmp     ax, 7
        jfar    b, comment_not_found
        mov     byte [record_head], 0xFE
        mov     ax, [mark_position]
        mov     dx, [mark_position + 2]
        sub     ax, [scan_origin]
        sbb     dx, [scan_origin + 2]
        call    write_skipped
.record:
        mov     al, [record_head + 1]
        test    al, al
        jfar    z, comment_not_found
        cmp     al, 1
        je      .found
        ; Any other record is stepped over; a length past 2 GiB cannot be inside the file.
        mov     dx, [record_head + 4]
        mov     cx, [record_head + 6]
        test    ch, 0x80
        jfar    nz, comment_not_found
        mov     bx, [comment_handle]
        mov     ax, 0x4201
        int     0x21
        jmp     next_comment_record
.found: clc
        ret
.error: call    report_error
        jmp     comment_not_found

; show_pending_comment: counts a member (0 for the call before the first one); when the count
; was the pending index, shows that comment in chunks through the input buffer, a line end, and
; searches the next one.
;   clobbers: AX BX CX DX SI DI.
show_pending_comment:
        mov     ax, [member_counter]
        inc     word [member_counter]
        cmp     ax, [record_head + 2]
        jne     .done
.chunk: mov     ax, [record_head + 4]
        mov     dx, [record_head + 6]
        mov     cx, ax
        or      cx, dx
        jz      .shown
        mov     cx, [input_size]
        dec     cx
        test    dx, dx
        jnz     .read
        cmp     ax, cx
        jae     .read
        mov     cx, ax
.read:  mov     bx, [comment_handle]
        push    ds
        mov     ds, [input_segment]
        xor     dx, dx
        call    read_into
        pop     ds
        jc      .error
        test    ax, ax
        jz      .shown
        sub     [record_head + 4], ax
        sbb     word [record_head + 6], 0
        push    ds
        mov     ds, [input_segment]
        mov     si, ax
        mov     byte [si], 0
        xor     si, si
        call    write_string
        pop     ds
        jmp     .chunk
.shown: call    write_line_end
        jmp     next_comment_record
.error: jmp     report_error
.done:  ret
