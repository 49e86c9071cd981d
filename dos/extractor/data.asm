; The program's initialised data, the self record that the sfx builder patches, and the
; uninitialised data (cleared at start-up).

        cpu     8086

member_header_size      equ     29
file_name_size          equ     13
compressed_size         equ     15      ; fields of the 29-byte member header
file_date               equ     19
file_time               equ     21
crc                     equ     23
expanded_size           equ     25
path_size               equ     80
destination_size        equ     path_size - 13
stored_name_size        equ     13

text_line_end:          db      13, 10, 0
text_no_memory:         db      "Insufficient Memory", 0
text_could_not_open:    db      "Could not open ", 0
text_yes_no:            db      " [Y/N]:", 0
text_bad_header:        db      "Warning!  Encountered bad archive header!", 0
text_skipped:           db      "Skipped ", 0
text_bytes:             db      " bytes.", 0
text_compression_type:  db      "compression type ", 0
text_not_supported:     db      " not supported.", 0
text_exists:            db      " exists.  Overwrite it?", 0
text_expanding:         db      "Expanding ", 0
text_finished:          db      "Finished. ", 0
text_crc_mismatch:      db      "CRC mismatch, file damaged.", 0
text_too_many_bits:     db      "Packed with too many bits (", 0
text_close_bracket:     db      ")", 0
text_temporary:         db      "ZUM$0000.TMP", 0

; The error-message table: a code and its text; code 0 matches every code.
error_messages:
        db      15, "Invalid drive", 0
        db      100, "Disk read error", 0
        db      101, "Disk full or write error", 0
        db      0, "Disk Error", 0

; The self record: its signature, then archive_offset and stored_name, patched per archive.
self_record:
        db      "ZUM$SFX$RECORD", 0x1A, 0x00
archive_offset:
        dd      0
stored_name:
        times   stored_name_size db 0

image_end:

        absolute image_end
        alignb  2
bss_start:
crc_low:                resb    256     ; the CRC-16 table, low and high bytes
crc_high:               resb    256
crc2_low:               resb    256     ; the two-byte table, low and high bytes
crc2_high:              resb    256
prefix_segment:         resw    1
work_segment:           resw    1
input_segment:          resw    1
input_size:             resw    1
output_segment:         resw    1
output_size:            resw    1
member_handle:          resw    1
comment_handle:         resw    1
output_handle:          resw    1
next_position:          resd    1
mark_position:          resd    1
scan_origin:            resd    1
member_counter:         resw    1
record_head:            resb    8
header:                 resb    member_header_size
exit_level:             resb    1
overwrite_all:          resb    1
quiet:                  resb    1
scan_marker:            resb    1
output_open:            resb    1
input_checked:          resb    1
input_console:          resb    1
input_ended:            resb    1
key_byte:               resb    1
width_byte:             resb    1
expand_last:            resb    1
finished:               resb    1
                        alignb  2
; The state of one expansion.
bytes_read:             resd    1
bytes_out:              resd    1
running_crc:            resw    1
cells_shown:            resw    1
block_left:             resw    1
input_offset:           resw    1
output_fill:            resw    1
produced:               resw    1
consumed:               resw    1
produced_at:            resw    1
write_segment:          resw    1
decoder_expand:         resw    1
in_start:               resw    1
out_start:              resw    1
; Method 3's state.
escape_pending:         resw    1
last_plain_byte:        resw    1
run_left:               resw    1
; The LZW decoder's state header and the call's own values during a call.
lzw_locals:             resb    0x3A
                        alignb  2
; Method 11's state during a call.
m11_locals:             resb    44
; Method 10's scalars during a call, in the order of the work area's first 34 bytes.
m10_locals:
m10_code_width:         resb    1
m10_flagged_mode:       resb    1
m10_width_limit:        resw    1       ; kept for the layout's sake: set on every store
m10_last_entry:         resw    1
m10_first_byte:         resw    1
m10_previous_code:      resw    1
m10_current_code:       resw    1
m10_recycle_cursor:     resw    1
m10_stack_depth:        resw    1
m10_ring_references:    resw    1
m10_ring_cursor:        resw    1
m10_escape_pending:     resw    1
m10_run_left:           resw    1
m10_last_plain_byte:    resw    1
m10_bit_position:       resw    1
m10_flag_bit:           resw    1
m10_bits_wanted:        resw    1
m10_resume_state:       resw    1
m10_in_segment:         resw    1
m10_in_start:           resw    1
m10_in_end:             resw    1
m10_out_start:          resw    1
m10_out_end:            resw    1
m11_high_of:            resb    256     ; the distance code, built at start-up
m11_length_of:          resb    64
m11_code_length:        resb    1
command_tail:           resb    128
destination:            resb    path_size
self_path:              resb    path_size
output_path:            resb    path_size
temporary_path:         resb    path_size
transfer_area:          resb    44
bss_end:
%if 0
%endif
