method11_init:
        clc
        ret
method11_expand:
        mov     al, 1
        xor     cx, cx
        xor     dx, dx
        ret
