#!/usr/bin/env bash
# Every format benchmark in one table: the library's read and write of each format beside its peers
# (ImageMagick's convert, vips, ...) in the same run, best of RUNS, ours and the peer taking turns.
# Each bench/formats/parts/*.sh prints its own rows. Use a release build.
# Usage: bench/formats/run.sh [BUILD_DIR] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/release}
[[ $build == /* ]] || build=$PWD/$build
runs=${2:-3}
ROK_BENCH_SHARED=$(mktemp -d /tmp/rok-formats-shared.XXXXXX)
export ROK_BENCH_SHARED
trap 'rm -rf "$ROK_BENCH_SHARED"' EXIT
echo '| case | librok s | peer | peer s | ratio |'
echo '|---|---|---|---|---|'
status=0
for part in "$here"/parts/*.sh; do
  bash "$part" "$build" "$runs" || { echo "$(basename "$part") failed" >&2; status=1; }
done
exit $status
