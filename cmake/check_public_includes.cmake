# The public face of the compound-file library, and the check that code
# outside the library includes nothing else of it:
#   cmake -DSOURCE_DIR=<the project's root> -P cmake/check_public_includes.cmake
# Everything else in container/cfb/ is the library's own: the on-disk
# structures, the reader and the writer, the FAT and the directory. The
# library's tests and fuzz targets test those and may include them; a public
# header includes only public headers.
cmake_minimum_required(VERSION 3.20)

# What a program needs of the library: the storage interfaces and statuses,
# compound files in memory, the platform's name order, the UTF-8 codec, the
# file-format constants.
set(library_face cfb.h lock_bytes.h names.h utf8.h format.h)
# The operating-system layer's face: files read by position, what a file is,
# why a rewrite is refused, a run's private folder, the names of the
# library's temporaries; os_win.h (the system's words for an error) only to
# a program's own *_win.cpp.
set(os_face os.h private_folder.h temporary_file.h)
set(windows_face os_win.h)
# The durable-replace engine (durable.h: temporary beside the target, flush,
# landing over the very file read, the folder's flush) and its two users that
# programs call: many files under one flush, and a storage committed into a
# prepared replacement.
set(replace_engine durable.h group_commit.h commit_to_file.h)

set(users container exporter optimizer tools bench ui_common tests)
set(outside_library "")
foreach(folder IN LISTS users)
  file(GLOB_RECURSE found RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${folder}/*.cpp"
       "${SOURCE_DIR}/${folder}/*.h")
  list(APPEND outside_library ${found})
endforeach()
list(FILTER outside_library EXCLUDE REGEX "^container/cfb/")
file(GLOB library_headers RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/container/cfb/*.h")

set(faults "")
# The includes of the library's headers in `file`, each checked against `allowed`.
function(check_file file allowed)
  file(STRINGS "${SOURCE_DIR}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"container/cfb/")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE ".*\"container/cfb/([^\"]+)\".*" "\\1" header "${line}")
    set(ok FALSE)
    if(header IN_LIST allowed)
      set(ok TRUE)
    elseif(header IN_LIST windows_face AND file MATCHES "_win\\.cpp$")
      set(ok TRUE)
    elseif(header MATCHES "^tests/[^/]+\\.h$" AND file MATCHES "(^|/)tests/")
      set(ok TRUE)  # the library's test helpers, for tests
    endif()
    if(NOT ok)
      list(APPEND faults "${file}: container/cfb/${header}")
    endif()
  endforeach()
  set(faults "${faults}" PARENT_SCOPE)
endfunction()

foreach(file IN LISTS outside_library)
  check_file("${file}" "${library_face};${os_face};${replace_engine}")
endforeach()
foreach(header IN LISTS library_face os_face windows_face replace_engine)
  check_file("container/cfb/${header}" "${library_face};${os_face};${replace_engine}")
endforeach()

if(faults)
  list(JOIN faults "\n  " listed)
  message(FATAL_ERROR "Includes of the compound-file library's own headers, "
                      "outside its public face:\n  ${listed}")
endif()
