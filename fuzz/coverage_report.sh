#!/usr/bin/env bash
# Line and branch coverage that a fuzz corpus reaches in the code under
# test, measured with clang's source-based coverage (the sanitizer builds'
# edge counts include every never-taken error-report branch and so say
# little). Builds the fuzz targets once more with coverage mapping in
# build/fuzz-coverage, runs each corpus once, and prints llvm-cov's report
# for the folders each target exercises.
#
#   bash fuzz/coverage_report.sh                    # the seed corpora in fuzz/corpus
#   bash fuzz/coverage_report.sh DIR_BLUR DIR_FILTERMAIN DIR_PNG [DIR_FREI0R]
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
build="$root/build/fuzz-coverage"
# fuzz_png counts the reader's memory through the address sanitizer's hooks.
flags="-fsanitize=address,fuzzer-no-link -fprofile-instr-generate -fcoverage-mapping"
link="-fsanitize=address -fprofile-instr-generate"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DINNERGLOW_FUZZ=ON \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$link" -DCMAKE_MODULE_LINKER_FLAGS="$link" >/dev/null
cmake --build "$build" -j8 --target fuzz_blur fuzz_filtermain fuzz_png fuzz_frei0r >/dev/null

corpus_blur="${1:-$root/fuzz/corpus/fuzz_blur}"
corpus_filtermain="${2:-$root/fuzz/corpus/fuzz_filtermain}"
corpus_png="${3:-$root/fuzz/corpus/fuzz_png}"
corpus_frei0r="${4:-$root/fuzz/corpus/fuzz_frei0r}"
profiles="$build/profiles"
rm -rf "$profiles"
mkdir -p "$profiles"

# run TARGET CORPUS: every input of the corpus once; %m keeps the module's
# counters apart from the executable's.
run() {
    local target="$1" corpus="$2"
    LLVM_PROFILE_FILE="$profiles/$target-%m.profraw" \
        "$build/fuzz/$target" -runs=0 -artifact_prefix="$profiles/" "$corpus" \
        >"$profiles/$target.log" 2>&1 ||
        echo "warning: $target stopped at a finding in $corpus (see $profiles/$target.log);" \
             "the coverage below covers the inputs before it"
    llvm-profdata merge -sparse "$profiles/$target"-*.profraw -o "$profiles/$target.profdata"
}

run fuzz_blur "$corpus_blur"
run fuzz_filtermain "$corpus_filtermain"
run fuzz_png "$corpus_png"
run fuzz_frei0r "$corpus_frei0r"

echo "== fuzz_blur: blur/"
llvm-cov report "$build/fuzz/fuzz_blur" -instr-profile="$profiles/fuzz_blur.profdata" \
    "$root/blur"
echo "== fuzz_filtermain: entry/, params/, render/, blur/, minihost/"
llvm-cov report "$build/fuzz/fuzz_filtermain" -object "$build/innerglow.so" \
    -instr-profile="$profiles/fuzz_filtermain.profdata" \
    "$root/entry" "$root/params" "$root/render" "$root/blur" "$root/minihost"
echo "== fuzz_png: tool/png_read.cpp"
llvm-cov report "$build/fuzz/fuzz_png" -instr-profile="$profiles/fuzz_png.profdata" \
    "$root/tool/png_read.cpp"
echo "== fuzz_frei0r: frei0r/, session/ (the filter file, which carries our host and the session)"
llvm-cov report "$build/fuzz/fuzz_frei0r" -object "$build/frei0r-1/innerglow.so" \
    -instr-profile="$profiles/fuzz_frei0r.profdata" "$root/frei0r" "$root/session"
