# The DOS programs: real-mode code for a 386 or later, compiled by the host's g++ as 16-bit code
# with 32-bit registers, assembled start-up by nasm, linked by ld into an ELF file whose load
# image is then cut out as the DOS executable (the linker script writes its header).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_ASM_NASM_COMPILER nasm)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# Without -march=i386 the compiler uses instructions of later processors (cmov). Arguments in
# registers, a 4-byte stack alignment, no jump tables (4-byte entries here), no inlining of
# functions called once and no copied loop headers make the code smaller.
set(ZUM_DOS_FLAGS
    "-m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables \
-Os -fno-pic -fno-pie -fno-stack-protector -fno-threadsafe-statics -nostdlib -mgeneral-regs-only \
-mregparm=3 -mpreferred-stack-boundary=2 -fconserve-stack -fno-jump-tables \
-fno-inline-functions-called-once -fno-tree-ch -flto -ffunction-sections -fdata-sections \
-DZUM_PLATFORM_DOS")
# Applied by platform/dos/CMakeLists.txt to every compile and link, so that a change here takes
# effect in a build folder that exists (the toolchain is read at every configure).
set(CMAKE_C_FLAGS_INIT "-m16 -ffreestanding")
set(CMAKE_CXX_FLAGS_INIT "-m16 -ffreestanding")
set(CMAKE_ASM_NASM_OBJECT_FORMAT elf32)

# Linked by the compiler (for the link-time optimisation), which runs ld -m elf_i386, into a
# 32-bit ELF file laid out by the linker script each program names with -T; no C library, no
# start files, no compiler runtime.
set(CMAKE_CXX_LINK_EXECUTABLE
    "<CMAKE_CXX_COMPILER> <FLAGS> -nostdlib -static -Wl,--gc-sections -Wl,--build-id=none \
<LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")

set(ZUM_PLATFORM_DOS ON CACHE BOOL "Build the DOS programs" FORCE)
