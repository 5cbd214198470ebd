# Checks that no file under <ROOT>/src makes a settings object of its own: every one is an os::file::Settings, which
# names the one settings file (src/os/file/Settings.h). Prints each offending line and fails; prints a count and
# succeeds otherwise.
#   cmake -DROOT=<tree> -P cmake/CheckSettings.cmake
if(NOT ROOT)
  message(FATAL_ERROR "CheckSettings: ROOT is not set")
endif()
set(construction "QSettings[ \t]*[({]|QSettings[ \t]+[A-Za-z_][A-Za-z0-9_]*[ \t]*[;({=]|new[ \t]+QSettings")
file(GLOB_RECURSE sources RELATIVE "${ROOT}/src" "${ROOT}/src/*.h" "${ROOT}/src/*.cpp")
set(errors "")
set(checked 0)
foreach(file IN LISTS sources)
  if(file MATCHES "^os/file/Settings\\.(h|cpp)$")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  file(STRINGS "${ROOT}/src/${file}" lines REGEX "${construction}")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line MATCHES "^//")
      continue() # a comment
    endif()
    string(APPEND errors "\n  src/${file}: ${line}")
  endforeach()
endforeach()
if(errors)
  message(FATAL_ERROR "Settings objects made outside os::file::Settings (they may name another file):${errors}")
endif()
message(STATUS "CheckSettings: ${checked} files make no settings object of their own")
