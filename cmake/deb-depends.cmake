# Read by cpack (CPACK_PROJECT_CONFIG_FILE) when it makes the Debian package
# of a build whose dependencies dpkg-shlibdeps cannot read off the program
# (a cross build: that tool knows the build machine's libraries alone). The
# libc6 dependency is then versioned here, at packaging time, to the highest
# GLIBC_ symbol version the built program needs, which readelf lists among
# its version needs; a system with an older C library would refuse to start
# it.
if(NOT CPACK_GENERATOR STREQUAL "DEB" OR NOT CPACK_QUILLORY_FIXED_DEPENDS)
  return()
endif()
execute_process(COMMAND "${CPACK_QUILLORY_READELF}" -V -W "${CPACK_QUILLORY_PROGRAM}"
                OUTPUT_VARIABLE needs RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${CPACK_QUILLORY_READELF} -V ${CPACK_QUILLORY_PROGRAM} failed: the "
                      "package's libc6 version cannot be read off the program")
endif()
string(REGEX MATCHALL "Name: GLIBC_[0-9.]+" versions "${needs}")
set(highest "")
foreach(version IN LISTS versions)
  string(REPLACE "Name: GLIBC_" "" version "${version}")
  if(highest STREQUAL "" OR version VERSION_GREATER highest)
    set(highest "${version}")
  endif()
endforeach()
if(highest STREQUAL "")
  message(FATAL_ERROR "${CPACK_QUILLORY_PROGRAM} needs no GLIBC_ symbol version: is it linked?")
endif()
string(REPLACE "libc6," "libc6 (>= ${highest})," CPACK_DEBIAN_PACKAGE_DEPENDS
               "${CPACK_QUILLORY_FIXED_DEPENDS}")
