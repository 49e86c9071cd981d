; Member extraction: the method check, the output path, the overwrite question, and the file
; written under a temporary name that takes the real name only once the member expanded.

        cpu     8086

; method_expandable: stored, or a method with a decoder.
;   in: AL = the method.  out: ZF set when it can be expanded.  clobbers: nothing.
method_expandable:
        cmp     al, 2
        je      .done
        cmp     al, 3
        je      .done
        cmp     al, 8
        jb      .done                   ; ZF clear
        cmp     al, 11
        ja      .no
        cmp     al, al
.done:  ret
.no:    or      al, al                  ; AL is above 11: ZF clear
        ret

; append_text: copies a NUL-terminated text, NUL included.
;   in: SI = the text, DI = where.  out: DI at the NUL written.  clobbers: AL SI.
append_text:
        lodsb
        stosb
        test    al, al
        jnz     append_text
        dec     di
        ret

; find_entry: the directory search for a path, with the transfer area the start-up set.
;   in: DX = the path, CX = the attributes.  out: CF clear when an entry was found.
;   clobbers: AX.
find_entry:
        mov     ah, 0x4E
        int     0x21
        ret

; is_device: a DOS character device of that name (AUX, CON, NUL ... whatever the extension).
;   in: DX = the path.  out: CF set for a device.  clobbers: AX BX DX.
is_device:
        mov     ax, 0x3D00
        int     0x21
        jc      .not
        mov     bx, ax
        mov     ax, 0x4400
        int     0x21
        mov     ah, 0x3E
        int     0x21
        test    dl, 0x80
        jz      .not
        stc
        ret
.not:   clc
        ret

; make_temporary_name: temporary_path = destination + "ZUM$nnnn.TMP", nnnn the first of 0000,
; 0001 ... that the search (hidden, system and directories too) does not find.
;   out: CF set when all 10,000 are taken.  clobbers: AX BX CX DX SI DI.
make_temporary_name:
        mov     si, destination
        mov     di, temporary_path
        call    append_text
        mov     si, text_temporary
        push    di
        call    append_text
        pop     di
        add     di, 4                   ; the digits
        mov     word [di], '00'
        mov     word [di + 2], '00'
.try:   mov     dx, temporary_path
        mov     cx, 0x16
        call    find_entry
        jc      .free
        mov     bx, 3                   ; the next number, digit by digit from the last
.digit: inc     byte [di + bx]
        cmp     byte [di + bx], '9'
        jbe     .try
        mov     byte [di + bx], '0'
        dec     bx
        jns     .digit
        stc
        ret
.free:  clc
        ret

; extract_member: the member of the current header into destination + its name.
;   clobbers: AX BX CX DX SI DI.
extract_member:
        mov     al, [header + 1]
        call    method_expandable
        je      .supported
        mov     si, text_compression_type
        call    write_string
        mov     al, [header + 1]
        xor     ah, ah
        xor     dx, dx
        call    write_decimal
        mov     si, text_not_supported
        call    write_line
        jmp     report_member_failed
.supported:
        ; The name as a plain file name: its drive and directory part dropped.
        mov     si, header + 2
        mov     bx, si
        mov     cx, file_name_size
.scan:  lodsb
        test    al, al
        jz      .name_end
        cmp     al, ':'
        je      .break
        cmp     al, '\'
        je      .break
        cmp     al, '/'
        jne     .scan_next
.break: mov     bx, si
.scan_next:
        loop    .scan
        inc     si
.name_end:
        dec     si                      ; SI at the end of the name, BX at its start
        mov     di, output_path
        push    si
        mov     si, destination
        call    append_text
        pop     cx
        sub     cx, bx
        mov     si, bx
        mov     dx, cx                  ; the plain name's length
        rep     movsb
        mov     byte [di], 0
        ; A name of no file, or of the destination itself or its parent, is never opened.
        test    dx, dx
        jz      .refuse
        cmp     byte [bx], '.'
        jne     .device
        cmp     dx, 1
        je      .refuse
        cmp     dx, 2
        jne     .device
        cmp     byte [bx + 1], '.'
        je      .refuse
.device:
        mov     dx, output_path
        call    is_device
        jc      .refuse
        mov     dx, output_path
        mov     cx, 7
        call    find_entry
        jc      .create
        cmp     byte [overwrite_all], 1
        je      .create
        mov     si, output_path
        call    write_string
        mov     si, text_exists
        call    write_string
        call    ask_yes_no
        test    al, al
        jnz     .create
        ret
.refuse:
        mov     dx, output_path
        jmp     report_could_not_open
.create:
        ; A directory or a read-only file at the real name cannot be replaced, and a name that
        ; DOS cannot take (its search answers "path not found") could not be made: both are
        ; refused before anything is written, as creating the name itself would have failed.
        mov     dx, output_path
        mov     cx, 0x16
        call    find_entry
        jnc     .standing
        cmp     ax, 3
        je      .refuse
        jmp     .temporary
.standing:
        test    byte [transfer_area + 21], 0x11
        jnz     .refuse
.temporary:
        call    make_temporary_name
        jc      .refuse
        mov     dx, temporary_path
        xor     cx, cx
        mov     ah, 0x3C
        int     0x21
        jnc     .created
        mov     dx, output_path
        jmp     report_open_failure
.created:
        mov     [output_handle], ax
        mov     byte [output_open], 1
        call    expand_member
        pushf
        mov     bx, [output_handle]
        mov     cx, [header + file_time]
        mov     dx, [header + file_date]
        mov     ax, 0x5701
        int     0x21
        popf
        jc      .remove
        ; The member came out whole: it takes its name, replacing what stands there. Ctrl-Break
        ; is held from the close to the rename, so that a break cannot fall between the delete
        ; and the rename: DOS looks for one in these calls only while BREAK is on, so BREAK is
        ; off meanwhile, and a break pressed then is met at the next call that looks.
        mov     ax, 0x3300
        int     0x21                    ; DL: the BREAK setting
        push    dx
        mov     ax, 0x3301
        xor     dl, dl
        int     0x21
        call    .commit
        pop     dx
        pushf
        push    ax
        mov     ax, 0x3301
        int     0x21
        pop     ax
        popf
        jc      .commit_failed
        mov     byte [output_open], 0
        ret
.commit:
        mov     ah, 0x3E
        int     0x21
        jc      .committed
        mov     dx, output_path
        mov     ah, 0x41
        int     0x21
        jnc     .rename
        cmp     ax, 2                   ; no file of that name: nothing to replace
        stc
        jne     .committed
.rename:
        mov     dx, temporary_path
        mov     di, output_path
        mov     ah, 0x56
        int     0x21
.committed:
        ret
.commit_failed:
        push    ax
        call    .remove_temporary
        pop     ax
        jmp     report_error
.remove:
        mov     ah, 0x3E
        int     0x21
.remove_temporary:
        mov     byte [output_open], 0
        mov     dx, temporary_path
        mov     ah, 0x41
        int     0x21
        ret
