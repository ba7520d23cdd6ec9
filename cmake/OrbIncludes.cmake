# The include check of a target: the build fails when one of files includes
# a header of this project outside what owner may include (see
# check_includes.cmake). Headers are found in the target's own include
# directories, those it takes from what it links included, as the compiler
# finds them.
#   orb_check_includes(target owner [EXACT] [STEM name] ALLOWED owners... FILES files...)
# STEM names the check when the owner has more than one target (a layer and
# its modules).
function(orb_check_includes target owner)
  cmake_parse_arguments(C "EXACT" "STEM" "ALLOWED;FILES" ${ARGN})
  string(REPLACE "/" "_" stem "${owner}")
  if(C_STEM)
    set(stem ${C_STEM})
  endif()
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/include_check_${stem}.stamp)
  set(dirs "$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>")
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DOWNER=${owner} "-DALLOWED=${C_ALLOWED}" -DEXACT=${C_EXACT} "-DFILES=${C_FILES}"
            "-DINCLUDE_DIRS=$<JOIN:${dirs},|>" -DROOT=${PROJECT_SOURCE_DIR} -DSTAMP=${stamp}
            -P ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake
    DEPENDS ${C_FILES} ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake
    COMMENT "Checking the includes of ${owner}" VERBATIM)
  # A target of its own, so that a target made in another folder (a tool's)
  # can wait for it.
  add_custom_target(include_check_${stem} DEPENDS ${stamp})
  add_dependencies(${target} include_check_${stem})
endfunction()

# The edges outside lib/ that a program or a tool (owner) may have besides
# the library, from ORB_INCLUDE_EDGES ("owner=included" items).
function(orb_allowed_edges owner out)
  set(allowed "lib/*")
  foreach(edge ${ORB_INCLUDE_EDGES})
    if(edge MATCHES "^${owner}=(.+)$")
      list(APPEND allowed ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(${out} ${allowed} PARENT_SCOPE)
endfunction()
