# MinGW's default linker script keeps every .eh_frame section, even under
# --gc-sections. Our Windows binaries never unwind (no C++ exceptions; C
# libraries), so they link with a copy of the default script that lets the
# garbage collector drop them. Falls back to the default script when its text
# is not recognised.
function(qva_link_without_eh_frame target)
  get_target_property(type ${target} TYPE)
  set(mode "")
  if(type STREQUAL "SHARED_LIBRARY")
    set(mode "-shared")
  endif()
  execute_process(COMMAND ${CMAKE_C_COMPILER} -print-prog-name=ld
                  OUTPUT_VARIABLE ld OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${ld} --verbose ${mode} OUTPUT_VARIABLE script RESULT_VARIABLE rc)
  set(keep "KEEP(*(.eh_frame*))")
  string(FIND "${script}" "${keep}" pos)
  if(rc EQUAL 0 AND NOT pos EQUAL -1)
    string(REGEX REPLACE "^.*\n=+\n(.*)\n=+\n.*$" "\\1" script "${script}")
    string(REPLACE "${keep}" "" script "${script}")
    set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}-noeh.ld)
    file(WRITE ${file} "${script}")
    target_link_options(${target} PRIVATE -Wl,-T,${file})
  else()
    message(STATUS "${target}: default linker script not recognised; keeping .eh_frame")
  endif()
endfunction()
