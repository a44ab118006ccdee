# Makes the setup stub from the linked program: strips its symbols and pads
# it with zero bytes to exactly ArchiveOffset, so that the archive the
# assembler appends starts where the stub looks for it. Fails when the
# stripped stub has outgrown ArchiveOffset. The linked program keeps its
# symbols for the size report (bench/size-report.sh).
# Inputs: STUB (the linked program), STRIP, OFFSET_HEADER, OUT (the padded
# stub), UNPADDED_OUT (the stripped stub without padding).
file(STRINGS ${OFFSET_HEADER} line REGEX "^#define QVA_ARCHIVE_OFFSET [0-9]+")
string(REGEX REPLACE ".* ([0-9]+)$" "\\1" offset "${line}")
if(NOT offset)
  message(FATAL_ERROR "QVA_ARCHIVE_OFFSET not found in ${OFFSET_HEADER}")
endif()
# Stripping afterwards gives the same bytes as linking with -s, except that
# strip stamps the PE header with the time: SOURCE_DATE_EPOCH's, not now.
file(STRINGS ${EPOCH_FILE} epoch LIMIT_COUNT 1)
execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${epoch}
                        ${STRIP} --strip-all -o ${UNPADDED_OUT} ${STUB} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "Could not strip ${STUB}")
endif()
file(SIZE ${UNPADDED_OUT} size)
if(size GREATER offset)
  math(EXPR over "${size} - ${offset}")
  message(FATAL_ERROR "The stub is ${size} bytes and has outgrown ArchiveOffset (${offset}) by ${over}. "
                      "Make it smaller: bench/size-report.sh shows where its bytes go.")
endif()
math(EXPR headroom "${offset} - ${size}")
get_filename_component(outdir ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${outdir})
file(COPY_FILE ${UNPADDED_OUT} ${OUT})
# truncate extends a file with zero bytes.
execute_process(COMMAND truncate -s ${offset} ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "Could not pad ${OUT}")
endif()
message(STATUS "stub: ${size} bytes, padded to ${offset} (${headroom} bytes headroom)")
