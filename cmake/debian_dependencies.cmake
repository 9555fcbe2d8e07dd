# SPDX-License-Identifier: GPL-3.0-or-later
# Read by cpack: the Debian package's dependencies. Those on the libraries
# that the program and the module link (CPACK_QUILTRA_LINKED_FILES_LIST
# names the built files) come from dpkg-shlibdeps. Those on the libraries
# that the program opens with dlopen (CPACK_QUILTRA_LOADED_LIBRARIES, by the
# names it opens them by, in the folder of CPACK_QUILTRA_LIBRARY_ARCHITECTURE),
# which dpkg-shlibdeps cannot see, come from the shlibs file of the
# installed package that holds each library, as dpkg-shlibdeps takes a
# linked one's.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

find_program(dpkg_shlibdeps dpkg-shlibdeps)
if(NOT dpkg_shlibdeps)
  message(FATAL_ERROR "Making the Debian package needs dpkg-shlibdeps (Debian: dpkg-dev).")
endif()
file(STRINGS "${CPACK_QUILTRA_LINKED_FILES_LIST}" linked)
list(TRANSFORM linked PREPEND "-e")
# dpkg-shlibdeps wants to run in a source package's folder.
set(scratch "${CPACK_PACKAGE_DIRECTORY}/_quiltra_dependencies")
file(REMOVE_RECURSE "${scratch}")
file(WRITE "${scratch}/debian/control" "")
execute_process(COMMAND "${dpkg_shlibdeps}" -O ${linked} WORKING_DIRECTORY "${scratch}"
                RESULT_VARIABLE failed OUTPUT_VARIABLE found ERROR_VARIABLE errors)
file(REMOVE_RECURSE "${scratch}")
if(failed)
  message(FATAL_ERROR "dpkg-shlibdeps failed: ${errors}")
endif()
string(REGEX REPLACE "^.*shlibs:Depends=" "" found "${found}")
string(STRIP "${found}" found)
string(REPLACE ", " ";" depends "${found}")

foreach(soname IN LISTS CPACK_QUILTRA_LOADED_LIBRARIES)
  execute_process(COMMAND dpkg-query -S "*/${CPACK_QUILTRA_LIBRARY_ARCHITECTURE}/${soname}"
                  RESULT_VARIABLE failed OUTPUT_VARIABLE owners ERROR_QUIET)
  # "libspng0:amd64: /usr/lib/x86_64-linux-gnu/libspng.so.0"
  string(REGEX MATCH "^[^ ,]+:" owner "${owners}")
  if(failed OR owner STREQUAL "")
    message(FATAL_ERROR "No installed package holds ${soname}, which quiltra opens: "
                        "install it before making the package.")
  endif()
  string(REGEX REPLACE ":$" "" owner "${owner}")
  string(REGEX REPLACE ":.*" "" package "${owner}")
  # libfoo.so.1 is "libfoo 1" in a shlibs file, libfoo-1.2.so "libfoo-1.2 ".
  if(soname MATCHES "^(.+)\\.so\\.(.+)$")
    set(shlibs_key "${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ")
  elseif(soname MATCHES "^(.+)-([0-9.]+)\\.so$")
    set(shlibs_key "${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ")
  else()
    set(shlibs_key "${soname} ")
  endif()
  set(dependency "${package}")
  execute_process(COMMAND dpkg-query --control-path "${owner}" shlibs
                  OUTPUT_VARIABLE shlibs_file OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(shlibs_file AND EXISTS "${shlibs_file}")
    file(STRINGS "${shlibs_file}" lines)
    foreach(line IN LISTS lines)
      string(FIND "${line}" "${shlibs_key}" at)
      if(at EQUAL 0)
        string(LENGTH "${shlibs_key}" key_length)
        string(SUBSTRING "${line}" ${key_length} -1 dependency)
        break()
      endif()
    endforeach()
  endif()
  list(APPEND depends "${dependency}")
endforeach()

list(REMOVE_DUPLICATES depends)
list(JOIN depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
