# Writes the header that tells the programs what they were built from (cmake -P, at every
# build): the project's version and the commit of the source tree, with "-dirty" when tracked
# files differ from it, or "unknown" outside a git work tree or without git. The header is
# rewritten only when its text changes, so a build on the same commit recompiles nothing.
#
#   cmake -DSOURCE_DIR=<tree> -DGIT_EXECUTABLE=<git or empty> -DVERSION=<x.y>
#         -DOUTPUT=<header> -P BuildVersion.cmake

set(commit "unknown")
if(GIT_EXECUTABLE)
  execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --short HEAD
                  WORKING_DIRECTORY "${SOURCE_DIR}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE head ERROR_QUIET
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(result EQUAL 0 AND head MATCHES "^[0-9a-f]+$")
    set(commit "${head}")
    # --no-optional-locks: a build never takes the index lock from a commit being made.
    execute_process(COMMAND "${GIT_EXECUTABLE}" --no-optional-locks status --porcelain
                            --untracked-files=no
                    WORKING_DIRECTORY "${SOURCE_DIR}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE changes ERROR_QUIET)
    if(result EQUAL 0 AND NOT changes STREQUAL "")
      string(APPEND commit "-dirty")
    endif()
  endif()
endif()

set(text "// Made at build time by cmake/BuildVersion.cmake: what the programs were built from.
#pragma once
#define KIV_PROJECT_VERSION \"${VERSION}\"
#define KIV_BUILD_COMMIT \"${commit}\"
")
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
