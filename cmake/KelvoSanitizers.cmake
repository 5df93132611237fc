# KELVO_SANITIZE instruments every target of the build (ours and the test
# programs) so a fault in any layer is reported where it happens.
if(KELVO_SANITIZE STREQUAL "")
  return()
endif()

if(KELVO_SANITIZE STREQUAL "address")
  set(_kelvo_sanitize_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined)
elseif(KELVO_SANITIZE STREQUAL "thread")
  set(_kelvo_sanitize_flags -fsanitize=thread)
else()
  message(FATAL_ERROR "KELVO_SANITIZE must be empty, 'address' or 'thread', not '${KELVO_SANITIZE}'")
endif()

add_compile_options(${_kelvo_sanitize_flags} -fno-omit-frame-pointer)
add_link_options(${_kelvo_sanitize_flags})
