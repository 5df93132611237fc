# Warnings for Kelvo's own targets. Third-party headers come in as system
# includes, so only our code is held to these.
# KELVO_UNITY_BUILD compiles a library's sources sixteen to a translation
# unit: a clean build (continuous integration, a fresh machine) takes a
# fraction of the time. Sources with compile settings of their own stay
# apart.
function(kelvo_set_unity target)
  if(KELVO_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
  endif()
endfunction()

function(kelvo_set_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Woverloaded-virtual -Wconversion -Wsign-conversion
    -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough
    # GCC's flow analysis reports false positives inside inlined library
    # templates (json, optional, and std::string copies at -O3); they stay
    # visible but do not fail the build.
    -Wno-error=maybe-uninitialized -Wno-error=restrict)
  if(KELVO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

option(KELVO_WERROR "Treat warnings in Kelvo's code as errors" OFF)
