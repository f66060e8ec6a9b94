# The link graph of our static libraries must stay without cycles: a lower
# library reaches a higher service through a callback or an interface it
# owns, never by linking it.
#
# hv_check_link_graph([KNOWN_CYCLE <targets...>])
# Called once at the end of the top CMakeLists. Walks every static library
# of the source tree and its LINK_LIBRARIES (only edges between our own
# static libraries count) and stops the configure when a library reaches
# itself. KNOWN_CYCLE names the libraries of the one cycle still being
# taken apart: a cycle through any other library fails, and so does a
# listed library that is no longer on a cycle (the list only shrinks).
# Set HARMOVANTA_PRINT_LINK_GRAPH=ON to print the edges.

function(_hv_static_libraries dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  set(found)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      list(APPEND found ${t})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _hv_static_libraries(${sub} below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(hv_check_link_graph)
  cmake_parse_arguments(ARG "" "" "KNOWN_CYCLE" ${ARGN})
  _hv_static_libraries(${PROJECT_SOURCE_DIR} libraries)
  foreach(t IN LISTS libraries)
    get_target_property(links ${t} LINK_LIBRARIES)
    set(edges_${t})
    foreach(l IN LISTS links)
      if(l IN_LIST libraries AND NOT l STREQUAL t)
        list(APPEND edges_${t} ${l})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES edges_${t})
    if(HARMOVANTA_PRINT_LINK_GRAPH)
      list(JOIN edges_${t} " " shown)
      message(STATUS "link graph: ${t} -> ${shown}")
    endif()
  endforeach()

  # A library is on a cycle when it reaches itself.
  set(on_cycle)
  foreach(start IN LISTS libraries)
    set(seen)
    set(queue ${edges_${start}})
    while(queue)
      list(POP_FRONT queue next)
      if(next STREQUAL start)
        list(APPEND on_cycle ${start})
        break()
      endif()
      if(NOT next IN_LIST seen)
        list(APPEND seen ${next})
        list(APPEND queue ${edges_${next}})
      endif()
    endwhile()
  endforeach()

  # What is on a cycle but not listed, and what is listed but off every cycle.
  set(unexpected ${on_cycle})
  set(gone ${ARG_KNOWN_CYCLE})
  if(ARG_KNOWN_CYCLE AND unexpected)
    list(REMOVE_ITEM unexpected ${ARG_KNOWN_CYCLE})
  endif()
  if(on_cycle AND gone)
    list(REMOVE_ITEM gone ${on_cycle})
  endif()
  if(unexpected)
    list(JOIN unexpected ", " shown)
    message(FATAL_ERROR "Static libraries link in a cycle: ${shown}. A lower library must "
                        "reach a higher service through a callback it owns.")
  endif()
  if(gone)
    list(JOIN gone ", " shown)
    message(FATAL_ERROR "No longer on a link cycle: ${shown}. Take them off KNOWN_CYCLE in "
                        "the top CMakeLists.")
  endif()
endfunction()
