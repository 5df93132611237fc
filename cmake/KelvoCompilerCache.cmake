# A compiler cache for every build of the tree, when ccache is installed.
#
# The cache lives outside the source tree, in
# ${XDG_CACHE_HOME:-~/.cache}/kelvo/ccache (or wherever KELVO_CCACHE_DIR
# points), so a fresh clone on the same machine compiles only what changed
# since the last build. Paths are taken relative to the source tree and the
# build folder is left out of the key, so two clones in different places
# share their objects.
option(KELVO_CCACHE "Compile through ccache when it is installed" ON)

if(NOT KELVO_CCACHE OR CMAKE_CXX_COMPILER_LAUNCHER)
  return()
endif()

find_program(KELVO_CCACHE_PROGRAM ccache)
if(NOT KELVO_CCACHE_PROGRAM)
  return()
endif()

if(DEFINED ENV{KELVO_CCACHE_DIR})
  set(_kelvo_ccache_dir "$ENV{KELVO_CCACHE_DIR}")
elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(_kelvo_ccache_dir "$ENV{XDG_CACHE_HOME}/kelvo/ccache")
elseif(DEFINED ENV{HOME} AND NOT "$ENV{HOME}" STREQUAL "")
  set(_kelvo_ccache_dir "$ENV{HOME}/.cache/kelvo/ccache")
else()
  # No home folder: compile without a cache rather than leave one in the tree.
  return()
endif()

set(_kelvo_launcher
  "${CMAKE_COMMAND}" -E env
  "CCACHE_DIR=${_kelvo_ccache_dir}"
  "CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}"
  "CCACHE_NOHASHDIR=1"
  "CCACHE_MAXSIZE=6G"
  # Precompiled headers are cached too: ccache needs to be told that their
  # macros and time stamps are the compiler's own.
  "CCACHE_SLOPPINESS=pch_defines,time_macros"
  "${KELVO_CCACHE_PROGRAM}")
set(CMAKE_C_COMPILER_LAUNCHER "${_kelvo_launcher}")
set(CMAKE_CXX_COMPILER_LAUNCHER "${_kelvo_launcher}")
message(STATUS "Compiler cache: ${_kelvo_ccache_dir}")
