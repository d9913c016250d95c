# Helpers for the libraries delivered as shared objects with a C interface, and for the second
# build of a static library under a build switch.

# qd_build_variant(<source target> <new target> <definition>)
#   A static library of the same sources, include folders and dependencies as <source target>,
#   compiled with <definition>=1. The definition is public, so every header is read alike by
#   the library and by the code that links it. Each of the two carries a different value of
#   QD_BUILD_OF_<source target>, a property that must agree across everything one target links:
#   a target that reaches both builds is refused when the build is generated. Call it once
#   <source target> is complete: its settings are copied as they are then.
function(qd_build_variant source_target new_target definition)
  get_target_property(sources ${source_target} SOURCES)
  get_target_property(source_dir ${source_target} SOURCE_DIR)
  list(TRANSFORM sources PREPEND ${source_dir}/ REGEX "^[^/]")
  add_library(${new_target} STATIC ${sources})
  foreach(prop INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS LINK_LIBRARIES)
    foreach(side "" INTERFACE_)
      get_target_property(value ${source_target} ${side}${prop})
      if(value)
        set_property(TARGET ${new_target} PROPERTY ${side}${prop} ${value})
      endif()
    endforeach()
  endforeach()
  target_compile_definitions(${new_target} PUBLIC ${definition}=1)
  set(prop QD_BUILD_OF_${source_target})
  set_property(TARGET ${source_target} PROPERTY INTERFACE_${prop} ${source_target})
  set_property(TARGET ${new_target} PROPERTY INTERFACE_${prop} ${new_target})
  set_property(TARGET ${source_target} ${new_target} APPEND PROPERTY COMPATIBLE_INTERFACE_STRING ${prop})
endfunction()

# qd_export_list(<name> API_MACRO <macro> HEADERS <headers>... PUBLIC_HEADERS <headers>...
#                PREFIXES <prefixes>...)
#   At build time, collects the functions that <headers> declare with <macro> and writes into
#   the current binary folder: <name>.map (linker version script: these names global, every
#   other symbol local), <name>.txt (one name a line) and <name>_table.c (a NULL-terminated
#   array `<name>_export_names`, compiled against PUBLIC_HEADERS as installed, so a function
#   missing from them fails to compile). Sets <name>_EXPORT_MAP, <name>_EXPORT_LIST and
#   <name>_EXPORT_TABLE in the caller's scope, and adds the target <name>_exports.
function(qd_export_list name)
  cmake_parse_arguments(ARG "" "API_MACRO" "HEADERS;PUBLIC_HEADERS;PREFIXES" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name})
  set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/qd_exports.cmake)
  string(REPLACE ";" "," headers "${ARG_HEADERS}")
  string(REPLACE ";" "," public "${ARG_PUBLIC_HEADERS}")
  string(REPLACE ";" "," prefixes "${ARG_PREFIXES}")
  add_custom_command(
    OUTPUT ${out}.map ${out}.txt ${out}_table.c
    COMMAND ${CMAKE_COMMAND} -DNAME=${name} -DOUT=${out} -DAPI_MACRO=${ARG_API_MACRO}
            -DHEADERS=${headers} -DPUBLIC_HEADERS=${public} -DPREFIXES=${prefixes}
            -P ${script}
    DEPENDS ${ARG_HEADERS} ${script}
    COMMENT "Export list of ${name}"
    VERBATIM)
  add_custom_target(${name}_exports DEPENDS ${out}.map ${out}.txt ${out}_table.c)
  set(${name}_EXPORT_MAP ${out}.map PARENT_SCOPE)
  set(${name}_EXPORT_LIST ${out}.txt PARENT_SCOPE)
  set(${name}_EXPORT_TABLE ${out}_table.c PARENT_SCOPE)
endfunction()

# qd_c_shared_library(<target> WHOLE <static targets>... SOURCES <sources>... MAP <version script>
#                     EXPORTS <export-list target>)
#   A shared library of every object of the WHOLE static libraries (their own dependencies are
#   linked as usual) and SOURCES, exporting only what the version script names. Calls between
#   the library's own exports stay inside it (-Bsymbolic), so a twin always forwards to its own
#   library even when another copy is loaded into the same process.
function(qd_c_shared_library target)
  cmake_parse_arguments(ARG "" "MAP;EXPORTS" "WHOLE;SOURCES" ${ARGN})
  add_library(${target} SHARED ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  foreach(lib IN LISTS ARG_WHOLE)
    target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
  endforeach()
  target_link_options(${target} PRIVATE "LINKER:--version-script=${ARG_MAP}" "LINKER:--no-undefined"
                      "LINKER:-Bsymbolic")
  set_target_properties(${target} PROPERTIES LINK_DEPENDS ${ARG_MAP} C_VISIBILITY_PRESET hidden
                        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  add_dependencies(${target} ${ARG_EXPORTS})
endfunction()

# qd_export_check(<test name> LIBRARY <target> LIST <export list> PREFIXES <prefixes>...)
#   A test that the dynamic symbol table of LIBRARY defines exactly the names of LIST, each with
#   one of PREFIXES.
function(qd_export_check test_name)
  cmake_parse_arguments(ARG "" "LIBRARY;LIST" "PREFIXES" ${ARGN})
  string(REPLACE ";" "," prefixes "${ARG_PREFIXES}")
  set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/qd_check_exports.cmake)
  add_test(NAME ${test_name}
           COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DLIB=$<TARGET_FILE:${ARG_LIBRARY}>
                   -DLIST=${ARG_LIST} -DPREFIXES=${prefixes} -P ${script})
endfunction()
