; Methods 8 and 9: chunked LZW (not yet).
lzw_init_8:
        call    read_width_byte
        ret
lzw_init_9:
        clc
        ret
lzw_expand:
        mov     al, 1
        xor     cx, cx
        xor     dx, dx
        ret
