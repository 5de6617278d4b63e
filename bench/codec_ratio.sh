#!/usr/bin/env bash
# The tool built with libdeflate against the tool built without it (PNG
# coding through zlib and libpng), whole processes, on this machine, in one
# run; run by hand, not in CI. The figure behind configure's "about N times
# slower" line.
#
# Jobs, at the tool's defaults, on frames drawn by peers_frames.py: one
# 3840 x 2160 frame, one 1920 x 1080 frame, 60 frames of 1920 x 1080 into a
# folder. Timing as in peers.sh: a warm-up run of each, then ROUNDS rounds in
# which the two run one after the other (wall time by date +%s%N), the order
# swapped every round; prints the medians, their ratio zlib / libdeflate,
# and the ratio of the files' sizes. The script first checks that the two
# builds name the codecs it expects (innerglow --info) and write the same
# pixels (peers_compare.py would be too lenient: the pixels must be equal).
#
# Usage: bench/codec_ratio.sh [--rounds N] LIBDEFLATE_BUILD ZLIB_BUILD
#   e.g. cmake -S . -B build/zlib -DCMAKE_BUILD_TYPE=Release -DINNERGLOW_WITH_LIBDEFLATE=OFF
#        cmake --build build/zlib -j8 && bash bench/codec_ratio.sh build/release build/zlib
# Needs: python3-pil, python3-numpy (in .ci/install-deps).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
rounds=5
python=/usr/bin/python3
if [[ ${1:-} == --rounds ]]; then rounds=$2; shift 2; fi
(($# == 2)) || { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 2; }
fast=$(cd "$1" && pwd)/innerglow
slow=$(cd "$2" && pwd)/innerglow
"$fast" --info | grep -q '^png codec: libdeflate' || { echo "$fast: not a libdeflate build" >&2; exit 1; }
"$slow" --info | grep -q '^png codec: zlib' || { echo "$slow: not a zlib build" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/seq"
"$python" "$here/peers_frames.py" 3840 2160 0 1 "$work/k%d.png"
"$python" "$here/peers_frames.py" 1920 1080 0 1 "$work/hd%d.png"
"$python" "$here/peers_frames.py" 1920 1080 0 60 "$work/seq/f%03d.png"

# run TOOL JOB NAME: one whole process of the job, its output under NAME.
run() {
    local tool=$1 job=$2 out=$work/out_$3
    rm -rf "$out"
    case $job in
    4k) "$tool" "$work/k0.png" -o "$out.png" ;;
    1080p) "$tool" "$work/hd0.png" -o "$out.png" ;;
    sequence) mkdir -p "$out" && "$tool" "$work"/seq/*.png -o "$out/" ;;
    esac
}
wall() { local start=$(date +%s%N); "$@" >/dev/null; echo $((($(date +%s%N) - start) / 1000)); }
size() { du -sb "$1" | cut -f1; }

printf '%-10s %14s %14s %8s %8s\n' job libdeflate_ms zlib_ms time size
for job in 4k 1080p sequence; do
    run "$fast" $job fast && run "$slow" $job slow
    "$python" - "$work" "$job" <<'PY'
import sys, os
from PIL import Image
work, job = sys.argv[1], sys.argv[2]
def names(base):
    return [base + ".png"] if os.path.exists(base + ".png") else sorted(
        os.path.join(base, n) for n in os.listdir(base))
for a, b in zip(names(work + "/out_fast"), names(work + "/out_slow")):
    if Image.open(a).tobytes() != Image.open(b).tobytes():
        sys.exit(f"{job}: the two builds wrote other pixels in {os.path.basename(a)}")
PY
    fast_times=() slow_times=()
    for ((r = 0; r < rounds; r++)); do
        if ((r % 2 == 0)); then
            fast_times+=("$(wall run "$fast" $job fast)") slow_times+=("$(wall run "$slow" $job slow)")
        else
            slow_times+=("$(wall run "$slow" $job slow)") fast_times+=("$(wall run "$fast" $job fast)")
        fi
    done
    sizes="$(size "$work"/out_fast*) $(size "$work"/out_slow*)"
    "$python" - "$job" "${fast_times[*]}" "${slow_times[*]}" $sizes <<'PY'
import sys, statistics
job, fast, slow, fast_size, slow_size = sys.argv[1:6]
f = statistics.median(int(t) for t in fast.split()) / 1000
s = statistics.median(int(t) for t in slow.split()) / 1000
print(f"{job:<10} {f:14.0f} {s:14.0f} {s / f:8.2f} {int(slow_size) / int(fast_size):8.3f}")
PY
done
