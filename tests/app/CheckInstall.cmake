# Installs the build into a temporary prefix and checks that the program and its resource files land where the
# program looks for them: <prefix>/bin/kestro and <prefix>/share/kestro/data/.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(expected bin/kestro share/kestro/data/KestroConfigResources.rcc share/kestro/data/manual.html
                 share/kestro/data/licenseinformation.html share/kestro/data/eula.html)
  if(NOT EXISTS "${PREFIX}/${expected}")
    message(FATAL_ERROR "missing after install: ${expected}")
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
