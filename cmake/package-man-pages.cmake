# Run by CPack on the files staged for a package (CPACK_PRE_BUILD_SCRIPTS): every manual page
# is compressed with gzip -9n, as Debian's policy asks (-n: no name or time stamp inside, so that
# two builds give the same bytes). cmake --install leaves them as they are.
file(GLOB_RECURSE pages LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*/share/man/man*/*")
list(FILTER pages EXCLUDE REGEX "\\.gz$")
foreach(page IN LISTS pages)
  execute_process(COMMAND ${CPACK_ZUM_GZIP} -9nf ${page} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip -9n ${page} failed")
  endif()
endforeach()
