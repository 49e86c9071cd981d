; ZUMSFX.EXE: the extractor that DOS self-extracting files carry, an 8086 program.
;
; One load image with code, data and stack in one segment, behind a 32-byte executable header
; written here. CS = DS = SS = the load segment less two paragraphs, so that every offset is
; the label's place in the file: the header's 32 bytes stand before the image's first byte. The program block is
; trimmed to 1,024 paragraphs from the segment prefix; the work area and the two data buffers
; are blocks of their own that DOS places, reached through segment registers.
;
; Conventions of every routine unless its comment says otherwise: DS = ES = the program
; segment on entry and on return, the direction flag clear; AX BX CX DX SI DI are clobbered,
; BP and the segment registers are kept.

        cpu     8086
        bits    16

program_paragraphs      equ     1024            ; the trimmed block, from the segment prefix
header_size             equ     32
; The block ends 1,024 paragraphs after the segment prefix, which lies 256 bytes before the image.
stack_top               equ     program_paragraphs * 16 - 256 + header_size

; ---------------------------------------------------------------------------------------------
; The executable header: the image follows it; SS:SP and CS:IP are relative to the image.

        org     0
        db      'MZ'
        dw      file_size % 512                 ; bytes in the last page
        dw      (file_size + 511) / 512         ; pages
        dw      0                               ; no relocations
        dw      header_size / 16
        dw      (stack_top - file_size + 15) / 16       ; least memory beyond the image
        dw      0xFFFF                          ; the most: DOS gives the largest block
        dw      (-header_size / 16) & 0xFFFF    ; SS
        dw      stack_top                       ; SP
        dw      0                               ; checksum
        dw      start                           ; IP
        dw      (-header_size / 16) & 0xFFFF    ; CS
        dw      0x1C                            ; where relocations would be
        dw      0                               ; overlay
        times   header_size - ($ - $$) db 0

%include "console.asm"
%include "startup.asm"
%include "archive.asm"
%include "extract.asm"
%include "pipeline.asm"
%include "runlength.asm"
%include "lzw.asm"
%include "method10.asm"
%include "method11.asm"
%include "data.asm"

file_size       equ     image_end - $$


; Code, data and at least 1 KB of stack fit the program block (a negative count stops nasm).
bss_room        equ     stack_top - 1024 - file_size - (bss_end - bss_start)
        times   -(bss_room >> 63) db 0
