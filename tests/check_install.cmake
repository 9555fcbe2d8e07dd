# Installs the build into a scratch prefix and checks that the program and
# its man page are both there.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(path bin/quiltra share/man/man1/quiltra.1)
  if(NOT EXISTS "${PREFIX}/${path}")
    message(FATAL_ERROR "the installed tree lacks ${path}")
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
