# Pads the built stub with zero bytes to exactly ArchiveOffset, so that the
# archive the assembler appends starts where the stub looks for it.
# Inputs: STUB, OFFSET_HEADER, OUT, UNPADDED_OUT.
file(STRINGS ${OFFSET_HEADER} line REGEX "^#define QVA_ARCHIVE_OFFSET [0-9]+")
string(REGEX REPLACE ".* ([0-9]+)$" "\\1" offset "${line}")
if(NOT offset)
  message(FATAL_ERROR "QVA_ARCHIVE_OFFSET not found in ${OFFSET_HEADER}")
endif()
file(SIZE ${STUB} size)
if(size GREATER offset)
  message(FATAL_ERROR "The stub is ${size} bytes and has outgrown ArchiveOffset (${offset}). "
                      "Make it smaller or raise QVA_ARCHIVE_OFFSET in ${OFFSET_HEADER}.")
endif()
math(EXPR headroom "${offset} - ${size}")
if(headroom LESS 4096)
  message(WARNING "Only ${headroom} bytes of headroom left below ArchiveOffset (${offset}); "
                  "the offset should leave at least 4 KiB.")
endif()
math(EXPR smaller "${offset} - 4096")
math(EXPR smaller_headroom "${smaller} - ${size}")
if(smaller_headroom GREATER_EQUAL 4096)
  message(WARNING "ArchiveOffset (${offset}) could shrink to ${smaller} and still leave 4 KiB of headroom.")
endif()
file(COPY_FILE ${STUB} ${UNPADDED_OUT})
get_filename_component(outdir ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${outdir})
file(COPY_FILE ${STUB} ${OUT})
# truncate extends a file with zero bytes.
execute_process(COMMAND truncate -s ${offset} ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "Could not pad ${OUT}")
endif()
message(STATUS "stub: ${size} bytes, padded to ${offset} (${headroom} bytes headroom)")
