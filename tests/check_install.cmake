# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a scratch prefix and checks that the program, its
# mesh builder, its man page and its licence are all there, and that the
# installed program writes every kind of scene (KINDS), so that it finds
# the mesh builder (it looks beside itself, then where it is installed).
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
file(GLOB installed_module "${PREFIX}/lib*/quiltra/quiltra-mesh.so"
     "${PREFIX}/lib*/*/quiltra/quiltra-mesh.so")
if(NOT installed_module)
  message(FATAL_ERROR "the installed tree lacks the mesh builder quiltra-mesh.so")
endif()
foreach(kind IN LISTS KINDS)
  execute_process(COMMAND "${PREFIX}/bin/quiltra" "${EXAMPLE}" "${PREFIX}/example.${kind}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE output)
  if(NOT result EQUAL 0 OR NOT EXISTS "${PREFIX}/example.${kind}")
    message(FATAL_ERROR "the installed program did not write a .${kind} scene (${result}): "
                        "${output}")
  endif()
endforeach()
foreach(path bin/quiltra share/man/man1/quiltra.1 share/doc/quiltra/LICENSE)
  if(NOT EXISTS "${PREFIX}/${path}")
    message(FATAL_ERROR "the installed tree lacks ${path}")
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
