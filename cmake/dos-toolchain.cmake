# The DOS programs: real-mode code for a 386 or later, compiled by the host's g++ as 16-bit code
# with 32-bit registers, assembled start-up by nasm, linked by ld into an ELF file whose load
# image is then cut out as the DOS executable (the linker script writes its header).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_ASM_NASM_COMPILER nasm)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# Without -march=i386 the compiler uses instructions of later processors (cmov).
set(ZUM_DOS_FLAGS
    "-m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables \
-Os -fno-pic -fno-pie -fno-stack-protector -fno-threadsafe-statics -nostdlib -mgeneral-regs-only \
-ffunction-sections -fdata-sections -DZUM_PLATFORM_DOS")
set(CMAKE_C_FLAGS_INIT "${ZUM_DOS_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${ZUM_DOS_FLAGS}")
set(CMAKE_ASM_NASM_OBJECT_FORMAT elf32)

# Linked as a 32-bit ELF file by the linker script each program names with -T.
set(CMAKE_CXX_LINK_EXECUTABLE
    "ld -m elf_i386 --gc-sections -nostdlib <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")

set(ZUM_PLATFORM_DOS ON CACHE BOOL "Build the DOS programs" FORCE)
