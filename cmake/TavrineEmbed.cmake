# tavrine_embed(TARGET NAMESPACE ns BASE dir FILES f...)
#
# Turns data files into a C++ translation unit of byte arrays and links it
# into TARGET. The unit defines, in namespace ns,
#   std::span<const tavrine::embedded::File> files();
# with each file's path relative to BASE and its bytes (followed by a NUL
# that is not counted, so text can be viewed as a C string).
function(tavrine_embed target)
  cmake_parse_arguments(E "" "NAMESPACE;BASE;OUTPUT" "FILES" ${ARGN})
  if(NOT E_OUTPUT)
    set(E_OUTPUT embedded_${target})
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${E_OUTPUT}.cpp)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${E_OUTPUT}.files)
  set(entries "")
  foreach(f IN LISTS E_FILES)
    file(RELATIVE_PATH rel ${E_BASE} ${f})
    string(APPEND entries "${rel}\t${f}\n")
  endforeach()
  file(GENERATE OUTPUT ${list_file} CONTENT "${entries}")
  add_custom_command(
    OUTPUT ${out}
    COMMAND tavrine_embedgen ${E_NAMESPACE} ${list_file} ${out}
    DEPENDS tavrine_embedgen ${E_FILES} ${list_file}
    COMMENT "Embedding ${E_OUTPUT}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
