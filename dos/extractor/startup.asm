; Start-up, the command line, memory, finding the own file, the two walks, the process exit and
; what Ctrl-Break does.

        cpu     8086

; start: the program entry. DOS enters with DS = ES = the segment prefix and CS = SS = the
; load segment.
start:
        cld
        mov     bx, es
        mov     ax, cs
        mov     ds, ax
        mov     es, ax
        mov     di, bss_start           ; DOS leaves the memory behind the image as it was
        mov     cx, bss_end - bss_start
        xor     al, al
        rep     stosb
        mov     [prefix_segment], bx
        call    copy_tail
        call    build_crc_table
        call    m11_build_tables
        mov     dx, transfer_area
        mov     ah, 0x1A
        int     0x21
        mov     ax, 0x2523
        mov     dx, break_handler
        int     0x21
        mov     ax, 0x2524
        mov     dx, critical_handler
        int     0x21
        call    parse_command_line
        mov     es, [prefix_segment]    ; the block is trimmed; the result is not looked at
        mov     bx, program_paragraphs
        mov     ah, 0x4A
        int     0x21
        push    ds
        pop     es
        call    run_extraction
        mov     al, [exit_level]
exit_process:
        mov     ah, 0x4C
        int     0x21

; break_handler: INT 23h, Ctrl-C or Ctrl-Break seen during a DOS call: the temporary file
; being written is closed and removed (never the real name), and the run ends with level 3.
break_handler:
        cld
        mov     ax, cs
        mov     ds, ax
        mov     es, ax
        cmp     byte [output_open], 0
        je      .exit
        mov     bx, [output_handle]
        mov     ah, 0x3E
        int     0x21
        mov     dx, temporary_path
        mov     ah, 0x41
        int     0x21
.exit:  mov     al, 3
        jmp     exit_process

; critical_handler: INT 24h, a critical error fails the DOS call that met it.
critical_handler:
        mov     al, 3
        iret

; copy_tail: the command tail from the segment prefix, at most 127 characters, ended by CR.
;   clobbers: AX CX SI DI.
copy_tail:
        push    ds
        mov     di, command_tail
        mov     ds, [prefix_segment]
        mov     si, 0x80
        lodsb
        mov     cl, al
        xor     ch, ch
        cmp     cx, 127
        jbe     .copy
        mov     cx, 127
.copy:  rep     movsb
        mov     al, 13
        stosb
        pop     ds
        ret

; build_crc_table: the byte-at-a-time CRC-16 table T (reflected 0x8005), its low bytes in
; crc_low and its high bytes in crc_high, and the two-byte table T2 in crc2_low, crc2_high.
;   clobbers: AX BX CX DI.
build_crc_table:
        xor     bx, bx
.entry: mov     ax, bx
        mov     cx, 8
.bit:   shr     ax, 1
        jnc     .even
        xor     ax, 0xA001
.even:  loop    .bit
        mov     [crc_low + bx], al
        mov     [crc_high + bx], ah
        inc     bl
        jnz     .entry
.pair:  mov     di, bx                  ; T2[i] = (T[i] >> 8) ^ T[T[i] & 0xFF]
        mov     bl, [crc_low + di]
        mov     al, [crc_high + di]
        xor     al, [crc_low + bx]
        mov     ah, [crc_high + bx]
        mov     bx, di
        mov     [crc2_low + bx], al
        mov     [crc2_high + bx], ah
        inc     bl
        jnz     .pair
        ret

; parse_command_line: the tail into overwrite_all and destination. Blanks and control
; characters between words are skipped; a slash starts a switch (W or w right after it sets
; overwrite_all) that ends at a space or the CR; any other word, up to a character of 32 or
; below, replaces the destination, with a backslash appended unless it ends in / \ or :.
;   clobbers: AX CX SI DI.
parse_command_line:
        mov     si, command_tail
        xor     cx, cx                  ; destination length
.next:  lodsb
        cmp     al, 13
        je      .end
        cmp     al, ' '
        jbe     .next
        cmp     al, '/'
        jne     .word
        lodsb
        and     al, 0xDF
        cmp     al, 'W'
        jne     .switch
        mov     byte [overwrite_all], 1
.switch:
        dec     si                      ; the character after the slash is looked at again
.skip:  lodsb
        cmp     al, ' '
        je      .next
        cmp     al, 13
        jne     .skip
        jmp     .end
.word:  mov     di, destination
        xor     cx, cx
.copy:  cmp     cx, destination_size - 2
        jae     .full
        stosb
        inc     cx
.full:  lodsb
        cmp     al, ' '
        ja      .copy
        dec     si
        mov     al, [di - 1]
        cmp     al, '/'
        je      .next
        cmp     al, '\'
        je      .next
        cmp     al, ':'
        je      .next
        mov     byte [di], '\'
        inc     cx
        jmp     .next
.end:   mov     di, destination
        add     di, cx
        mov     byte [di], 0
        ret

; allocate_buffer: a data buffer of 1/n of the largest free block less 375 paragraphs, in
; steps of 32, from 64 to 4,064 paragraphs.
;   in: CX = n.  out: AX = its segment, DX = its size in bytes; CF set after "Insufficient
;   Memory".  clobbers: AX BX CX DX SI.
allocate_buffer:
        mov     bx, 0xFFFF              ; refused: BX = the largest free block
        mov     ah, 0x48
        int     0x21
        mov     ax, bx
        xor     dx, dx
        div     cx
        sub     ax, 375
        jb      .refused
        and     ax, 0xFFE0
        cmp     ax, 64
        jb      .refused
        cmp     ax, 4064
        jbe     .take
        mov     ax, 4064
.take:  mov     bx, ax
        mov     dx, ax
        mov     cl, 4
        shl     dx, cl
        mov     ah, 0x48
        int     0x21
        jc      .refused
        ret
.refused:
        call    report_no_memory
        stc
        ret

; locate_self: the path of the own program file into self_path: behind the environment
; strings on DOS 3 and later, else stored_name.
;   clobbers: AX CX SI DI.
locate_self:
        mov     di, self_path
        mov     ah, 0x30
        int     0x21
        cmp     al, 3
        jae     .environment
        mov     si, stored_name
        mov     cx, stored_name_size
.name:  lodsb
        test    al, al
        jz      .end
        stosb
        loop    .name
        jmp     .end
.environment:
        push    ds
        mov     ds, [prefix_segment]
        mov     ds, [0x2C]
        xor     si, si
.string:
        lodsb                           ; the strings, up to the empty one
        test    al, al
        jz      .strings_end
.rest:  lodsb
        test    al, al
        jnz     .rest
        jmp     .string
.strings_end:
        add     si, 2                   ; the count
        mov     cx, path_size - 1
.path:  lodsb
        test    al, al
        jz      .path_end
        stosb
        loop    .path
.path_end:
        pop     ds
.end:   mov     byte [di], 0
        ret

; run_extraction: the three blocks, then the archive behind the own file.
run_extraction:
        mov     bx, 2514                ; the work area: (40,214 + 15) / 16 paragraphs
        mov     ah, 0x48
        int     0x21
        jnc     .work
        jmp     report_no_memory
.work:  mov     [work_segment], ax
        ; The work area starts as the host build's does, every byte 0xCC: what a decoder finds
        ; in fields no init has set never depends on what DOS left in that memory.
        mov     es, ax
        xor     di, di
        mov     ax, 0xCCCC
        mov     cx, 2514 * 8
        rep     stosw
        push    ds
        pop     es
        mov     cx, 2
        call    allocate_buffer
        jc      .done
        mov     [input_segment], ax
        mov     [input_size], dx
        mov     cx, 1
        call    allocate_buffer
        jc      .done
        mov     [output_segment], ax
        mov     [output_size], dx
        call    locate_self
        call    extract_archive
.done:  ret

; move_to: a file position from the start.
;   in: BX = the handle, CX:DX = the position.  clobbers: AX.
move_to:
        mov     ax, 0x4200
        int     0x21
        ret

; tell: the current file position.
;   in: BX = the handle.  out: DX:AX = the position.  clobbers: CX.
tell:
        mov     ax, 0x4201
        xor     cx, cx
        xor     dx, dx
        int     0x21
        ret

; move_to_archive: the member handle to archive_offset.
;   clobbers: AX BX CX DX.
move_to_archive:
        mov     bx, [member_handle]
        mov     dx, [archive_offset]
        mov     cx, [archive_offset + 2]
        jmp     move_to

; extract_archive: opens the own file, the pre-scan, opens it again and walks the members.
extract_archive:
        mov     dx, self_path
        call    open_read
        jc      .done
        mov     [member_handle], ax
        call    move_to_archive
        call    prescan
        mov     dx, self_path
        call    open_read
        jc      .done
        mov     [member_handle], ax
        mov     ax, [archive_offset]
        mov     [next_position], ax
        mov     ax, [archive_offset + 2]
        mov     [next_position + 2], ax
.member:
        mov     bx, [member_handle]
        mov     dx, [next_position]
        mov     cx, [next_position + 2]
        call    move_to
        call    read_member_header
        jc      .done
        call    show_pending_comment
        mov     bx, [member_handle]     ; taken before the member is extracted
        call    tell
        add     ax, [header + compressed_size]
        adc     dx, [header + compressed_size + 2]
        mov     [next_position], ax
        mov     [next_position + 2], dx
        call    extract_member
        cmp     byte [exit_level], 2
        jb      .member
.done:  ret

; prescan: the quiet walk over the member headers to the end marker; the handle then stays in
; the trailer as comment_handle, and the archive comment is shown.
prescan:
        mov     byte [quiet], 1
.member:
        call    read_member_header
        jc      .end
        mov     dx, [mark_position]
        mov     cx, [mark_position + 2]
        add     dx, 28
        adc     cx, 0
        add     dx, [header + compressed_size]
        adc     cx, [header + compressed_size + 2]
        mov     bx, [member_handle]
        call    move_to
        jmp     .member
.end:   mov     byte [quiet], 0
        mov     bx, [member_handle]
        mov     [comment_handle], bx
        mov     dx, [mark_position]
        mov     cx, [mark_position + 2]
        add     dx, 1
        adc     cx, 0
        call    move_to
        mov     word [member_counter], 0
        call    next_comment_record
        jmp     show_pending_comment
