#!/usr/bin/env bash
# Remakes the README's pictures into a scratch folder and compares them with
# the committed ones, byte for byte.
#   pictures_check.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1 build=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
sh "$source_dir/docs/make_pictures.sh" "$build" "$out" >/dev/null
status=0
for picture in "$out"/*.png; do
    committed=$source_dir/docs/${picture##*/}
    cmp -s "$picture" "$committed" ||
        { echo "FAILED: $committed is not what docs/make_pictures.sh makes now"; status=1; }
done
exit $status
