# The programs users get (the extractor, the stub inside every self-extracting file, and the
# screen wipe) are linked statically against musl, whatever compiler and preset build the rest:
# C++20 compiled without exceptions or RTTI, musl's headers in place of the C library's, the
# header-only parts of the C++ library, and no C++ runtime at link time. Debian's musl-tools
# provides the headers and libc.a.

set(ZUM_MUSL_TRIPLE "${CMAKE_SYSTEM_PROCESSOR}-linux-musl")
find_path(ZUM_MUSL_INCLUDE_DIR stdlib.h PATHS /usr/include/${ZUM_MUSL_TRIPLE} NO_DEFAULT_PATH)
find_path(ZUM_MUSL_LIBRARY_DIR libc.a crt1.o PATHS /usr/lib/${ZUM_MUSL_TRIPLE} NO_DEFAULT_PATH)
if(NOT ZUM_MUSL_INCLUDE_DIR OR NOT ZUM_MUSL_LIBRARY_DIR)
  message(FATAL_ERROR "musl is missing: install the Debian package musl-tools (scripts/deps.sh)")
endif()

# The compiler's own headers (intrinsics, cpuid.h, stdarg.h) and the C++ library's header-only
# parts come from the compiler's usual search path; the C library's headers are musl's.
set(cxx_dirs "")
set(compiler_dirs "")
foreach(dir IN LISTS CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
  if(dir MATCHES "/c\\+\\+/")
    list(APPEND cxx_dirs "SHELL:-isystem ${dir}")
  elseif(NOT dir MATCHES "^/usr/(local/)?include")
    list(APPEND compiler_dirs "SHELL:-isystem ${dir}")
  endif()
endforeach()
set(ZUM_FREESTANDING_OPTIONS -fno-exceptions -fno-rtti)
# The C++ library's configuration asks the C library its glibc version; musl has none.
set(ZUM_MUSL_COMPILE_OPTIONS
    -nostdinc ${cxx_dirs} "SHELL:-isystem ${ZUM_MUSL_INCLUDE_DIR}" ${compiler_dirs}
    "-D__GLIBC_PREREQ(major,minor)=0"
    ${ZUM_FREESTANDING_OPTIONS} -fno-threadsafe-statics -fno-pie -fno-asynchronous-unwind-tables)

execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
                OUTPUT_VARIABLE ZUM_LIBGCC OUTPUT_STRIP_TRAILING_WHITESPACE)

# musl's C library and the compiler's helper library, behind everything that uses them.
add_library(zum_musl_runtime INTERFACE)
target_link_libraries(zum_musl_runtime INTERFACE ${ZUM_MUSL_LIBRARY_DIR}/libc.a ${ZUM_LIBGCC})

# Code in the freestanding style (extractor/, wipe/, platform/) in either build.
function(zum_freestanding target)
  target_compile_options(${target} PRIVATE ${ZUM_FREESTANDING_OPTIONS})
endfunction()

# Compiles a target for musl. The sanitizers stay out: they need the C++ runtime.
function(zum_musl target)
  set_target_properties(${target} PROPERTIES ZUM_MUSL ON)
  target_compile_options(${target} PRIVATE ${ZUM_MUSL_COMPILE_OPTIONS})
endfunction()

# A program linked statically against musl alone: its start-up, libc.a and the compiler's helper
# library; unused sections are dropped, and a link map beside it feeds the size report.
function(zum_musl_program target)
  zum_musl(${target})
  target_link_options(
    ${target} PRIVATE -static -nostdlib -s -Wl,--gc-sections -Wl,-z,noseparate-code -Wl,-z,norelro
    -Wl,--build-id=none -Wl,-Map=$<TARGET_FILE:${target}>.map ${ZUM_MUSL_LIBRARY_DIR}/crt1.o)
  target_link_libraries(${target} PRIVATE zum_musl_runtime)
endfunction()

# A library of freestanding code built twice: NAME for the glibc programs and tests (zum, the
# GoogleTest suites, the fuzz targets), NAME_musl for the musl programs. LIBRARIES name the
# libraries of the same kind it uses.
function(zum_freestanding_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES")
  set(musl_libraries "")
  foreach(library IN LISTS arg_LIBRARIES)
    list(APPEND musl_libraries ${library}_musl)
  endforeach()
  add_library(${name} STATIC ${arg_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${arg_LIBRARIES})
  zum_freestanding(${name})
  add_library(${name}_musl STATIC ${arg_SOURCES})
  target_include_directories(${name}_musl PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name}_musl PUBLIC ${musl_libraries} zum_musl_runtime)
  zum_musl(${name}_musl)
endfunction()

# Sources where no time goes (start-up, messages, the host layer's calls into the kernel),
# compiled for size in an optimised build; the decoders, the CRC and the pipeline that drives
# them keep the release flags.
function(zum_compiled_for_size)
  set_source_files_properties(${ARGN} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                              PROPERTIES COMPILE_OPTIONS "$<$<NOT:$<CONFIG:Debug>>:-Os>")
endfunction()
