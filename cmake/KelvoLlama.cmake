# llama.cpp, the optional runtime of chat mode.
#   KELVO_WITH_LLAMA=AUTO  use it when an installed llama.cpp is found
#   KELVO_WITH_LLAMA=ON    require it
#   KELVO_WITH_LLAMA=OFF   never use it (chat mode is reported unavailable)
# scripts/install-llama installs it into KELVO_LLAMA_PREFIX, which is searched
# before the rest of CMAKE_PREFIX_PATH.
if(NOT KELVO_WITH_LLAMA MATCHES "^(AUTO|ON|OFF)$")
  message(FATAL_ERROR "KELVO_WITH_LLAMA must be AUTO, ON or OFF (got '${KELVO_WITH_LLAMA}')")
endif()

if(DEFINED ENV{KELVO_LLAMA_PREFIX})
  set(_kelvo_llama_prefix "$ENV{KELVO_LLAMA_PREFIX}")
elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(_kelvo_llama_prefix "$ENV{XDG_CACHE_HOME}/kelvo/llama")
elseif(DEFINED ENV{HOME} AND NOT "$ENV{HOME}" STREQUAL "")
  set(_kelvo_llama_prefix "$ENV{HOME}/.cache/kelvo/llama")
else()
  set(_kelvo_llama_prefix "${CMAKE_SOURCE_DIR}/.deps/llama")
endif()
set(KELVO_LLAMA_PREFIX "${_kelvo_llama_prefix}" CACHE PATH
    "Installation prefix of llama.cpp (see scripts/install-llama)")

set(KELVO_HAVE_LLAMA OFF)
if(NOT KELVO_WITH_LLAMA STREQUAL "OFF")
  list(PREPEND CMAKE_PREFIX_PATH "${KELVO_LLAMA_PREFIX}")
  if(KELVO_WITH_LLAMA STREQUAL "ON")
    find_package(llama CONFIG REQUIRED)
  else()
    find_package(llama CONFIG QUIET)
  endif()
  if(llama_FOUND)
    set(KELVO_HAVE_LLAMA ON)
    message(STATUS "llama.cpp ${llama_VERSION}: chat mode enabled (${llama_DIR})")
  else()
    message(STATUS "llama.cpp not found: chat mode unavailable (run scripts/install-llama)")
  endif()
endif()
