method10_init:
        clc
        ret
method10_expand:
        mov     al, 1
        xor     cx, cx
        xor     dx, dx
        ret
