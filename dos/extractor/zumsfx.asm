; ZUMSFX.EXE: the extractor that DOS self-extracting files carry, an 8086 program.
;
; One load image with code, data and stack in one segment (CS = DS = SS = the load segment,
; offsets from 0), behind the 32-byte executable header. The program block is trimmed to 1,024
; paragraphs from the segment prefix; the work area and the two data buffers are blocks of
; their own that DOS places, reached through segment registers.
;
; Conventions of every routine unless its comment says otherwise: DS = ES = the program
; segment on entry and on return, the direction flag clear; AX BX CX DX SI DI are clobbered,
; BP and the segment registers are kept.

        cpu     8086
        bits    16

%include "common/mz.inc"

; jfar cc, target: a conditional jump beyond the reach of the 8086's short form, written out as
; the inverse short jump over a near one.
%macro jfar 2
        j%-1    %%over
        jmp     %2
%%over:
%endmacro

program_paragraphs      equ     1024            ; the trimmed block, from the segment prefix
; The block ends 1,024 paragraphs after the segment prefix, which lies 256 bytes before the image.
stack_top               equ     program_paragraphs * 16 - 256

        section .header start=0
        mz_header image_end - image_start, (stack_top - (image_end - image_start) + 15) / 16, \
                  0xFFFF, stack_top, start

        section .text follows=.header vstart=0
image_start:

%include "extractor/console.asm"
%include "extractor/startup.asm"
%include "extractor/archive.asm"
%include "extractor/extract.asm"
%include "extractor/pipeline.asm"
%include "extractor/runlength.asm"
%include "extractor/lzw.asm"
%include "extractor/method10.asm"
%include "extractor/method11.asm"
%include "extractor/data.asm"

; Code, data and at least 1 KB of stack fit the program block (a negative count stops nasm).
bss_room        equ     stack_top - 1024 - (image_end - image_start) - (bss_end - bss_start)
        times   -(bss_room >> 63) db 0
