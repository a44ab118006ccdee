# The licence and the notices of what the shipped programs carry, copied
# into the dist directory beside them (both the tool's and the stub's build
# use it; the files are the same).
function(qva_dist_notices target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QVA_DIST_DIR}/licenses
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/docs/THIRD-PARTY-NOTICES.md
            ${QVA_DIST_DIR}/
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/docs/licenses/libdeflate-COPYING
            ${CMAKE_SOURCE_DIR}/docs/licenses/zlib-LICENSE ${QVA_DIST_DIR}/licenses/
    VERBATIM)
endfunction()
