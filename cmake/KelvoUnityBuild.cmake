# Sources compiled eight to a translation unit.
#
# Each layer's library, the desktop library and each test program are built
# whole, and most of their sources parse the same standard, Qt, GoogleTest
# and project headers, so compiling eight sources as one unit shares that
# parse: the desktop library builds in less than a third of the CPU time,
# the test suites in less than half. A source's helpers in its anonymous
# namespace therefore carry names no other source of its target uses.
# -DKELVO_UNITY=OFF compiles each source alone; the sanitizer builds batch
# every target themselves (CMAKE_UNITY_BUILD).
option(KELVO_UNITY "Compile the libraries' and the test programs' sources eight to a translation unit" ON)
# 0 compiles each target as one unit: the way to find two sources' clashing
# names before another batching puts them together.
set(KELVO_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per translation unit when KELVO_UNITY is on")

# kelvo_unity_build(target [BATCH_SIZE n]): n sources to a unit, 0 for all
# of the target's; KELVO_UNITY_BATCH_SIZE when not given.
function(kelvo_unity_build target)
  cmake_parse_arguments(ARG "" "BATCH_SIZE" "" ${ARGN})
  if(NOT DEFINED ARG_BATCH_SIZE)
    set(ARG_BATCH_SIZE ${KELVO_UNITY_BATCH_SIZE})
  endif()
  if(KELVO_UNITY AND NOT CMAKE_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ARG_BATCH_SIZE})
  endif()
endfunction()
