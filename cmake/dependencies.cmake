# What the build takes from the machine, looked for at configure time: the programs, headers and
# libraries of the build itself, and those of the tests (ZUM_TESTS), the fuzz targets (ZUM_FUZZ)
# and the benchmarks (ZUM_BENCH) when they are on. Whatever is missing is named, by its Debian
# package, in one message, instead of one at a time later in the compile or in the tests.
# scripts/deps.sh installs the same packages.

set(zum_missing_packages "")

# Records the Debian package PACKAGE as missing when the variable VAR holds no finding.
macro(zum_need var package)
  if(NOT ${var})
    list(APPEND zum_missing_packages ${package})
  endif()
endmacro()

# A program on the PATH or in the system folders that a user's PATH leaves out.
function(zum_need_program var name package)
  find_program(${var} ${name} HINTS /usr/sbin /sbin /usr/local/sbin)
  zum_need(${var} ${package})
  set(zum_missing_packages ${zum_missing_packages} PARENT_SCOPE)
endfunction()

# Whether COMPILER compiles (and links, when LINK is given) SOURCE with FLAGS.
function(zum_compiles var compiler source flags)
  cmake_parse_arguments(PARSE_ARGV 4 arg "LINK" "" "")
  set(dir ${CMAKE_BINARY_DIR}/CMakeFiles/zum-dependencies)
  file(WRITE ${dir}/${var}.cpp "${source}\n")
  separate_arguments(flag_list UNIX_COMMAND "${flags}")
  if(arg_LINK)
    set(output -o ${dir}/${var}.out)
  else()
    set(output -fsyntax-only)
  endif()
  execute_process(
    COMMAND ${compiler} -std=c++20 ${flag_list} ${dir}/${var}.cpp ${output}
    RESULT_VARIABLE status
    OUTPUT_QUIET ERROR_QUIET)
  if(status EQUAL 0)
    set(${var} ON PARENT_SCOPE)
  else()
    set(${var} OFF PARENT_SCOPE)
  endif()
endfunction()

# The build: musl for the extractor and wipe (cmake/musl.cmake); nasm, and g++ with its 16- and
# 32-bit support, for the DOS programs (cmake/dos-toolchain.cmake), whatever compiles the rest.
set(zum_musl_triple "${CMAKE_SYSTEM_PROCESSOR}-linux-musl")
find_file(ZUM_MUSL_LIBC libc.a PATHS /usr/lib/${zum_musl_triple} NO_DEFAULT_PATH)
zum_need(ZUM_MUSL_LIBC musl-tools)
zum_need_program(ZUM_NASM nasm nasm)
# The distribution's floppy disk images: mkfs.fat makes them, mtools fills them.
zum_need_program(ZUM_MKFS_FAT mkfs.fat dosfstools)
zum_need_program(ZUM_MCOPY mcopy mtools)
zum_need_program(ZUM_DOS_CXX g++ g++)
if(ZUM_DOS_CXX)
  zum_compiles(zum_have_multilib "${ZUM_DOS_CXX}"
               "#include <cstdint>\n#include <array>\nstd::array<std::uint8_t, 2> a;"
               "-m16 -ffreestanding")
  zum_need(zum_have_multilib g++-multilib)
endif()

if(ZUM_TESTS)
  find_package(GTest QUIET)
  zum_need(GTest_FOUND libgtest-dev)
  find_path(ZUM_BOOST_INCLUDE_DIR boost/crc.hpp)
  zum_need(ZUM_BOOST_INCLUDE_DIR libboost-dev)
  find_package(Python3 QUIET COMPONENTS Interpreter)
  zum_need(Python3_Interpreter_FOUND python3)
  zum_need_program(ZUM_COMPRESS compress ncompress)
  zum_need_program(ZUM_TMUX tmux tmux)
  zum_need_program(ZUM_DOSBOX dosbox dosbox)
  zum_need_program(ZUM_CONVERT convert imagemagick)
  # The fault campaigns and the safety tests inject system-call errors and signals with it.
  zum_need_program(ZUM_STRACE strace strace)
  # The DOS programs' differential harness runs them on the Unicorn emulator; the 8086-only
  # check disassembles them with capstone.
  find_path(ZUM_UNICORN_HEADER unicorn/unicorn.h)
  zum_need(ZUM_UNICORN_HEADER libunicorn-dev)
  # Debian's module is for Debian's python3, which a user's own python3 may stand before.
  set(zum_have_capstone OFF)
  foreach(candidate /usr/bin/python3 ${Python3_EXECUTABLE})
    execute_process(COMMAND ${candidate} -c "import capstone" RESULT_VARIABLE status
                    OUTPUT_QUIET ERROR_QUIET)
    if(status EQUAL 0)
      set(zum_have_capstone ON)
      break()
    endif()
  endforeach()
  zum_need(zum_have_capstone python3-capstone)
endif()

# libFuzzer comes with clang's runtime libraries (the fuzz targets are built by clang alone).
if(ZUM_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  string(REGEX MATCH "^[0-9]+" clang_major "${CMAKE_CXX_COMPILER_VERSION}")
  zum_compiles(zum_have_libfuzzer "${CMAKE_CXX_COMPILER}"
               "#include <cstddef>\n#include <cstdint>\nextern \"C\" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }"
               "-fsanitize=fuzzer,address,undefined" LINK)
  zum_need(zum_have_libfuzzer libclang-rt-${clang_major}-dev)
endif()

if(ZUM_BENCH)
  find_package(benchmark QUIET)
  zum_need(benchmark_FOUND libbenchmark-dev)
endif()

if(zum_missing_packages)
  list(REMOVE_DUPLICATES zum_missing_packages)
  list(JOIN zum_missing_packages " " missing)
  # Lines that start with a blank are not rewrapped: each package list stays on one line.
  message(FATAL_ERROR
    " These Debian packages are missing: ${missing}\n"
    " Install them (as root: apt-get install ${missing}, or scripts/deps.sh) and configure again.")
endif()
