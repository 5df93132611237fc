# Sourced by scripts/sanitize and scripts/fuzz: one clang build with the
# address and undefined-behaviour sanitizers serves the instrumented test
# suites and the libFuzzer targets, so it is compiled once.
address_build="${KELVO_BUILD_DIR:-$root/build}-address"

configure_address_build() {
  # -O1 keeps the instrumented programs quick without slowing the compiler.
  # Warnings are the gcc build's business (some of its flags are gcc's own).
  # Sources are compiled sixteen to a translation unit: the instrumented
  # builds exist to run the suites, and this cuts their compile time to a
  # quarter. Precompiled headers would gain little more on batches this
  # large, and this build shows a source that misses an include.
  CC=clang CXX=clang++ cmake -S "$root" -B "$address_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DKELVO_SANITIZE=address -DKELVO_BUILD_FUZZ=ON \
    -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16 -DKELVO_PCH=OFF \
    -DKELVO_BUILD_UI=OFF -DKELVO_BUILD_BENCH=OFF -DKELVO_WERROR=OFF
}
