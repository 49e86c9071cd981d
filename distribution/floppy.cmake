# Writes a FAT12 floppy disk image that holds FILES, without root and without a mount: mkfs.fat
# makes the empty disk, mlabel (beside mcopy) labels it, mcopy copies the files onto it. The volume id and label are given, and
# every date on the disk (the label's and the files') is 1 February 1991, 00:00, so that two
# builds give the same bytes. A file set that does not fit stops the build, and no image is
# left behind.
#
#   cmake -DMKFS_FAT=mkfs.fat -DMCOPY=mcopy -DIMAGE=SUITE.IMG -DKB=360 -DLABEL=SUITE
#         -DVOLID=19910201 -DFILES=dir/SUITE.EXE[,...] -P floppy.cmake
foreach(var MKFS_FAT MCOPY IMAGE KB LABEL VOLID FILES)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "floppy.cmake: ${var} is not set")
  endif()
endforeach()
string(REPLACE "," ";" files "${FILES}")
get_filename_component(image_name ${IMAGE} NAME)

# Both tools read the clock and the time zone for their dates, mtools also its settings files.
set(ENV{TZ} UTC0)
set(ENV{SOURCE_DATE_EPOCH} 665366400)  # 1991-02-01 00:00 UTC
set(ENV{MTOOLSRC} /dev/null)
set(ENV{MTOOLS_NO_VFAT} 1)

set(partial ${IMAGE}.partial)
file(REMOVE ${IMAGE} ${partial})
# mkfs.fat dates a label by the clock: mlabel writes it, dated as the files are.
get_filename_component(mtools_dir ${MCOPY} DIRECTORY)
foreach(step "mkfs.fat;${MKFS_FAT};--invariant;-C;-F;12;-i;${VOLID};${partial};${KB}"
             "mlabel;${mtools_dir}/mlabel;-i;${partial};::${LABEL}")
  list(POP_FRONT step tool)
  execute_process(
    COMMAND ${step}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    file(REMOVE ${partial})
    message(FATAL_ERROR "${image_name}: ${tool} failed (${status}):\n${output}")
  endif()
endforeach()

# The disk's room, from its boot sector: data clusters times the cluster's bytes.
file(READ ${partial} boot LIMIT 32 HEX)
function(boot_field var offset width)
  math(EXPR at "${offset} * 2")
  math(EXPR digits "${width} * 2")
  string(SUBSTRING ${boot} ${at} ${digits} hex)
  if(width EQUAL 2)
    string(SUBSTRING ${hex} 2 2 high)
    string(SUBSTRING ${hex} 0 2 low)
    set(hex ${high}${low})
  endif()
  math(EXPR value "0x${hex}")
  set(${var} ${value} PARENT_SCOPE)
endfunction()
boot_field(sector_bytes 11 2)
boot_field(cluster_sectors 13 1)
boot_field(reserved 14 2)
boot_field(fats 16 1)
boot_field(root_entries 17 2)
boot_field(sectors 19 2)
boot_field(fat_sectors 22 2)
math(EXPR cluster_bytes "${sector_bytes} * ${cluster_sectors}")
math(EXPR root_sectors "(${root_entries} * 32 + ${sector_bytes} - 1) / ${sector_bytes}")
math(EXPR data_sectors
     "${sectors} - ${reserved} - ${fats} * ${fat_sectors} - ${root_sectors}")
math(EXPR free "${data_sectors} / ${cluster_sectors} * ${cluster_bytes}")

set(needed 0)
set(names "")
foreach(file IN LISTS files)
  get_filename_component(name ${file} NAME)
  if(NOT EXISTS ${file})
    file(REMOVE ${partial})
    message(FATAL_ERROR "${image_name}: ${file} does not exist")
  endif()
  file(SIZE ${file} size)
  math(EXPR needed "${needed} + (${size} + ${cluster_bytes} - 1) / ${cluster_bytes} * ${cluster_bytes}")
  list(APPEND names "${name} (${size} bytes)")
endforeach()
list(LENGTH files count)
set(verb "does")
if(count GREATER 1)
  set(verb "do")
endif()
list(JOIN names ", " names)
if(needed GREATER free)
  file(REMOVE ${partial})
  message(FATAL_ERROR
    "${names} ${verb} not fit the ${KB} KB floppy disk image ${image_name}: it takes ${needed} "
    "bytes of the disk's ${free}")
endif()

foreach(file IN LISTS files)
  get_filename_component(name ${file} NAME)
  execute_process(
    COMMAND ${MCOPY} -i ${partial} ${file} ::${name}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    file(REMOVE ${partial})
    message(FATAL_ERROR "${image_name}: mcopy could not copy ${name} onto it (${status}):\n${output}")
  endif()
endforeach()
file(RENAME ${partial} ${IMAGE})
math(EXPR left "${free} - ${needed}")
message(STATUS "${image_name}: ${KB} KB, ${names}, ${left} bytes free")
