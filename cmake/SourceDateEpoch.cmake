# The time the build's artifacts carry (the stub's PE header), so that two
# builds of one commit give the same bytes: SOURCE_DATE_EPOCH when the
# environment sets it (https://reproducible-builds.org/specs/source-date-epoch/),
# otherwise the date of the commit checked out, otherwise 0. The value is
# written to ${CMAKE_BINARY_DIR}/source-date-epoch.txt, rewritten only when it
# changes, for the build steps that use it to depend on; a new commit makes
# CMake configure again, so the date follows the checkout.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(QVA_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  set(QVA_SOURCE_DATE_EPOCH 0)
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                    OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE rc ERROR_QUIET)
    if(rc EQUAL 0 AND commit_time MATCHES "^[0-9]+$")
      set(QVA_SOURCE_DATE_EPOCH ${commit_time})
    endif()
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --absolute-git-dir
                    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                    OUTPUT_VARIABLE git_dir OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE rc ERROR_QUIET)
    if(rc EQUAL 0 AND EXISTS "${git_dir}/logs/HEAD")
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${git_dir}/logs/HEAD")
    endif()
  endif()
endif()
if(NOT QVA_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH '${QVA_SOURCE_DATE_EPOCH}' is not a number of seconds")
endif()
set(QVA_SOURCE_DATE_EPOCH_FILE ${CMAKE_BINARY_DIR}/source-date-epoch.txt)
file(CONFIGURE OUTPUT ${QVA_SOURCE_DATE_EPOCH_FILE} CONTENT "${QVA_SOURCE_DATE_EPOCH}\n")

# Compiled code names no directory of this checkout or of the build: file
# names in debug information and in __FILE__ are relative.
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=>"
                    "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_BINARY_DIR}/=>")
