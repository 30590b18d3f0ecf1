# cmake -DSOURCE_DIR=<repository> -P CheckLayers.cmake
#
# Fails when a library includes a header of a layer above its own (or of a sibling on the
# same level), or when a file outside kernel/occt/ includes an OCCT header. The layers,
# lowest first; folders on one line are siblings that may not include each other.
set(levels
    "base"
    "kernel"
    "kernel/profiles"
    "kernel/occt"
    "partlang"
    "reference"
    "parameters"
    "engine/platform"
    "engine/net;engine/crypto;engine/home"
    "engine/packs;engine/mesh"
    "engine/tools"
    "engine/clients;engine/activity"
    "engine/mcp;engine/viewer;engine/update"
    "engine/cli;tools/publish")

set(units "")
set(rank 0)
foreach(level IN LISTS levels)
  foreach(unit IN ITEMS ${level})
    list(APPEND units ${unit})
    set(rank_of_${unit} ${rank})
  endforeach()
  math(EXPR rank "${rank} + 1")
endforeach()

# The unit a repository path belongs to: the longest unit that is a prefix of its folder.
function(unit_of path result)
  set(best "")
  foreach(unit IN LISTS units)
    string(LENGTH "${unit}" length)
    string(SUBSTRING "${path}" 0 ${length} head)
    string(LENGTH "${path}" path_length)
    if(head STREQUAL unit AND path_length GREATER length)
      string(SUBSTRING "${path}" ${length} 1 separator)
      string(LENGTH "${best}" best_length)
      if(separator STREQUAL "/" AND length GREATER best_length)
        set(best ${unit})
      endif()
    endif()
  endforeach()
  set(${result} "${best}" PARENT_SCOPE)
endfunction()

set(problems "")
foreach(unit IN LISTS units)
  file(GLOB files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${unit}/*.h ${SOURCE_DIR}/${unit}/*.cpp)
  file(GLOB_RECURSE nested RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${unit}/*/*.h ${SOURCE_DIR}/${unit}/*/*.cpp)
  list(APPEND files ${nested})
  foreach(file IN LISTS files)
    unit_of(${file} owner)
    if(NOT owner STREQUAL unit)
      continue()
    endif()
    file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS includes)
      if(line MATCHES "<([^>]+\\.hxx)>" AND NOT unit STREQUAL "kernel/occt")
        list(APPEND problems "${file} includes the OCCT header ${CMAKE_MATCH_1} outside kernel/occt/")
      elseif(line MATCHES "\"([^\"]+)\"")
        set(header ${CMAKE_MATCH_1})
        unit_of(${header} target)
        if(target STREQUAL "" OR target STREQUAL unit)
          continue()
        endif()
        if(NOT rank_of_${target} LESS rank_of_${unit})
          list(APPEND problems "${file} (${unit}) includes ${header} of the layer ${target}, which is not below it")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

# The desktop app reaches the engine only as a process.
file(GLOB_RECURSE app_files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/app/*.h ${SOURCE_DIR}/app/*.cpp)
foreach(file IN LISTS app_files)
  file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    if(line MATCHES "\"([^\"]+)\"")
      unit_of(${CMAKE_MATCH_1} target)
      if(NOT target STREQUAL "")
        list(APPEND problems "${file} includes ${CMAKE_MATCH_1}: the app reaches the engine only as a process")
      endif()
    endif()
  endforeach()
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "Layering problems:\n  ${text}")
endif()
message(STATUS "Layers are in order")
