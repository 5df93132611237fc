# Warnings for Kelvo's own targets. Third-party headers come in as system
# includes, so only our code is held to these.
function(kelvo_set_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Woverloaded-virtual -Wconversion -Wsign-conversion
    -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough
    # GCC's flow analysis reports false positives inside inlined library
    # templates (json, optional, and std::string copies at -O3, or at -O2
    # through a precompiled header); they stay visible but do not fail the
    # build.
    -Wno-error=maybe-uninitialized -Wno-error=restrict -Wno-error=array-bounds)
  if(KELVO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

option(KELVO_WERROR "Treat warnings in Kelvo's code as errors" OFF)
