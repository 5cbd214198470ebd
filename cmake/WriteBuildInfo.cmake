# Writes BuildInfo.h with the commit hash and the build date; leaves the file alone when nothing changed.
execute_process(COMMAND git rev-parse HEAD WORKING_DIRECTORY "${SOURCE_DIR}"
                OUTPUT_VARIABLE hash OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR hash STREQUAL "")
  set(hash "0000000000000000000000000000000000000000")
endif()
string(TIMESTAMP date "%Y-%m-%d" UTC)
# The configuration package's stamp: when data/config last changed in a commit (UTC).
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC git log -1 --format=%cd --date=format-local:%Y-%m-%d-%H:%M
                        -- data/config
                WORKING_DIRECTORY "${SOURCE_DIR}"
                OUTPUT_VARIABLE stamp OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT stamp MATCHES "^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]-[0-9][0-9]:[0-9][0-9]$")
  set(stamp "2014-03-12-13:26")
endif()
set(content "#pragma once\n#define KESTRO_GIT_HASH \"${hash}\"\n#define KESTRO_BUILD_DATE \"${date}\"\n#define KESTRO_CONFIG_STAMP \"${stamp}\"\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${content}")
