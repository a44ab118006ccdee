# Makes the setup stub from the linked program: strips its symbols and pads
# it with zero bytes to exactly ArchiveOffset, so that the archive the
# assembler appends starts where the stub looks for it. Fails when the
# stripped stub has outgrown ArchiveOffset. The linked program keeps its
# symbols for the size report (bench/size-report.sh).
# Inputs: STUB (the linked program), STRIP, OFFSET_HEADER, OUT (the padded
# stub), UNPADDED_OUT (the stripped stub without padding).
#
# The stub's room, printed on every build: the file grows in steps of 512
# bytes (its file alignment), each section by whole steps, so "0 bytes to
# ArchiveOffset" can still leave room in the last step of each section. Both
# are printed: the whole steps between the stub and ArchiveOffset, and the
# unused bytes at the end of each section (code added to .text fits there
# without growing the file). When the stub outgrows ArchiveOffset, the
# message says how many bytes each section would have to shed to fit again.
cmake_minimum_required(VERSION 3.25)  # policies of a script run with -P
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

# A little-endian number of `bytes` bytes at `at` in the stripped stub.
function(qva_read_le var at bytes)
  file(READ ${UNPADDED_OUT} hex OFFSET ${at} LIMIT ${bytes} HEX)
  set(value 0)
  math(EXPR last "${bytes} - 1")
  foreach(i RANGE ${last} 0 -1)
    math(EXPR pos "2 * ${i}")
    string(SUBSTRING "${hex}" ${pos} 2 byte)
    math(EXPR value "${value} * 256 + 0x${byte}")
  endforeach()
  set(${var} ${value} PARENT_SCOPE)
endfunction()

# A section's name: up to eight bytes, padded with zeros.
function(qva_read_name var at)
  file(READ ${UNPADDED_OUT} hex OFFSET ${at} LIMIT 8 HEX)
  set(name "")
  foreach(pos RANGE 0 14 2)
    string(SUBSTRING "${hex}" ${pos} 2 byte)
    if(byte STREQUAL "00")
      break()
    endif()
    math(EXPR code "0x${byte}")
    string(ASCII ${code} char)
    string(APPEND name "${char}")
  endforeach()
  set(${var} "${name}" PARENT_SCOPE)
endfunction()

# The sections: name, bytes used (VirtualSize), bytes in the file
# (SizeOfRawData, whole steps); the file alignment is the step.
qva_read_le(pe 60 4)
math(EXPR at "${pe} + 6")
qva_read_le(count ${at} 2)
math(EXPR at "${pe} + 20")
qva_read_le(optional_size ${at} 2)
math(EXPR at "${pe} + 24 + 36")
qva_read_le(step ${at} 4)
math(EXPR table "${pe} + 24 + ${optional_size}")
set(sections "")
set(spare_list "")
math(EXPR last "${count} - 1")
foreach(i RANGE 0 ${last})
  math(EXPR header "${table} + 40 * ${i}")
  qva_read_name(name ${header})
  math(EXPR at "${header} + 8")
  qva_read_le(used ${at} 4)
  math(EXPR at "${header} + 16")
  qva_read_le(in_file ${at} 4)
  math(EXPR spare "${in_file} - ${used}")
  if(spare LESS 0)
    set(spare 0)
  endif()
  # Bytes in the section's last step: what it must shed to need one step less.
  math(EXPR in_last "${used} % ${step}")
  if(in_last EQUAL 0)
    set(in_last ${step})
  endif()
  list(APPEND sections "${name}:${in_last}")
  list(APPEND spare_list "${name} ${spare}")
endforeach()
list(JOIN spare_list ", " spare_text)

if(size GREATER offset)
  # One section shedding the bytes it holds beyond the steps it may keep
  # makes the file fit; the fewest of these is by how much it is over.
  math(EXPR over "${size} - ${offset}")
  math(EXPR more_steps "(${over} + ${step} - 1) / ${step} - 1")
  set(shed "")
  set(least "")
  foreach(s IN LISTS sections)
    string(REPLACE ":" ";" s "${s}")
    list(GET s 0 name)
    list(GET s 1 in_last)
    math(EXPR bytes "${in_last} + ${more_steps} * ${step}")
    list(APPEND shed "${bytes} in ${name}")
    if(least STREQUAL "" OR bytes LESS least)
      set(least ${bytes})
    endif()
  endforeach()
  list(JOIN shed ", or " shed_text)
  message(FATAL_ERROR "The stub has outgrown ArchiveOffset (${offset}) by ${least} bytes: its file is ${size} "
                      "bytes, ${over} too many (it grows in steps of ${step}), and fits again when one section "
                      "sheds ${shed_text}. bench/size-report.sh shows where its bytes go.")
endif()
math(EXPR headroom "${offset} - ${size}")
math(EXPR whole_steps "${headroom} / ${step}")
get_filename_component(outdir ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${outdir})
file(COPY_FILE ${UNPADDED_OUT} ${OUT})
# truncate extends a file with zero bytes.
execute_process(COMMAND truncate -s ${offset} ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "Could not pad ${OUT}")
endif()
message(STATUS "stub: ${size} bytes, padded to ${offset}: ${headroom} bytes (${whole_steps} steps of ${step}) "
               "to ArchiveOffset; unused in the sections' last steps: ${spare_text} bytes")
