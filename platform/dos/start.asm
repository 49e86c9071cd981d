; Start-up of the DOS programs, and the two interrupt handlers DOS calls back.
;
; DOS enters with CS:IP and SS:SP from the executable's header: code in the first segment, data,
; stack and everything the near pointers reach in the next one, SS already at that data
; segment, DS = ES = the segment prefix. The compiled code uses 32-bit registers and addresses,
; so the processor is checked with 8086 instructions before anything else runs.

        cpu     8086
        bits    16

        extern  dos_start               ; void dos_start(std::uint16_t psp), never returns
        extern  dos_on_break            ; void dos_on_break(), never returns
        extern  __bss_start
        extern  __bss_end

        global  start
        global  dos_break_handler
        global  dos_critical_handler
        global  dos_data_segment

        section .startup progbits alloc exec align=1

start:
        mov     dx, es                  ; the segment prefix
        mov     ax, ss
        mov     ds, ax
        mov     [cs:dos_data_segment], ax

        ; An 8086 keeps flag bits 12-15 set; a 286 in real mode keeps them clear.
        pushf
        pop     bx
        mov     ax, bx
        and     ax, 0x0FFF
        push    ax
        popf
        pushf
        pop     ax
        and     ax, 0xF000
        cmp     ax, 0xF000
        je      .old_processor
        mov     ax, bx
        or      ax, 0xF000
        push    ax
        popf
        pushf
        pop     ax
        test    ax, 0xF000
        jz      .old_processor
        push    bx
        popf

        cpu     386
        ; DOS leaves the memory behind the loaded image as it was.
        mov     es, [cs:dos_data_segment]
        mov     di, __bss_start
        mov     cx, __bss_end
        sub     cx, di
        xor     al, al
        cld
        rep     stosb
        movzx   esp, sp
        xor     ebp, ebp
        movzx   edx, dx
        push    edx                     ; the argument, as the compiled code takes it
        call    dword dos_start

        cpu     8086
.old_processor:
        mov     dx, old_processor_text
        mov     ah, 0x09
        int     0x21
        mov     ax, 0x4C07
        int     0x21

; INT 23h: DOS calls it when Ctrl-C or Ctrl-Break is seen during one of its calls, on the
; program's own stack.
        cpu     386
dos_break_handler:
        cld
        mov     ax, [cs:dos_data_segment]
        mov     ds, ax
        mov     es, ax
        movzx   esp, sp
        call    dword dos_on_break

; INT 24h: a critical error (drive not ready, write-protected disk) fails the DOS call that met
; it, instead of asking the user whether to abort, retry or fail.
dos_critical_handler:
        mov     al, 3
        iret

; Written once at start-up, read by the handlers, which may be entered with any DS.
dos_data_segment:
        dw      0

        section .rodata
old_processor_text:
        db      "This program needs an 80386 processor or a later one.", 13, 10, "$"

        section .note.GNU-stack noalloc noexec nowrite progbits
