#!/usr/bin/env bash
# Still-picture formats: the library's read and write of a 3000 x 2000 24-bit picture in each format,
# beside ImageMagick's `convert` of the same file in the same run (and `vips copy` where a list asks
# for it, with VIPS_CONCURRENCY=1). Best of RUNS each.
# Usage: bench/formats/run.sh [BUILD_DIR] [RUNS]
#
# Each *.list file beside this script names formats, one a line (# starts a comment):
#   EXT CODEC QUALITY VIPS [CONVERT-WRITE-OPTIONS...]
# EXT is the file extension, CODEC and QUALITY what the library's writer is given, VIPS "-" for no vips
# timing, else the options vips writes with in its file-name form ("[compression=lzw]", or "[]").
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build/release}
runs=${2:-3}
tool=$build/bench/formats/formats_bench
[[ -x $tool ]] || { echo "no $tool; build the release preset first" >&2; exit 1; }
work=$(mktemp -d /tmp/albrava-formats-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
export VIPS_CONCURRENCY=1 MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1

now() { date +%s.%N; }
# best RUNS COMMAND...: best wall time of the command, in seconds.
best() {
  local n=$1 b='' t0 t; shift
  for ((i = 0; i < n; i++)); do
    t0=$(now); "$@" >/dev/null 2>&1 || { echo fail; return; }
    t=$(echo "$(now) - $t0" | bc -l)
    if [[ -z $b ]] || (($(echo "$t < $b" | bc -l))); then b=$t; fi
  done
  printf '%.3f' "$b"
}

# The library's picture for the peers, as raw RGB (read by every peer at almost no cost) and as a vips file.
"$tool" raw "$work/src.rgb"
have_vips=0
if command -v vips >/dev/null; then
  convert -size 3000x2000 -depth 8 "rgb:$work/src.rgb" "$work/src.ppm" && vips copy "$work/src.ppm" "$work/src.v" && have_vips=1
fi

printf '%-6s %9s %9s %9s %9s %9s %9s\n' format rok-write im-write vips-write rok-read im-read vips-read
for list in "$here"/*.list; do
  while read -r ext codec quality vips opts; do
    [[ -z $ext || $ext == \#* ]] && continue
    f=$work/rok.$ext
    rw=$(best "$runs" "$tool" write "$f" "$codec" "$quality" 1)
    rr=$(best "$runs" "$tool" read "$f" 1)
    # shellcheck disable=SC2086
    iw=$(best "$runs" convert -size 3000x2000 -depth 8 "rgb:$work/src.rgb" $opts "$work/im.$ext")
    ir=$(best "$runs" convert "$f" null:)
    vw=- vr=-
    if [[ $vips != - && $have_vips == 1 ]]; then
      vw=$(best "$runs" vips copy "$work/src.v" "$work/vips.$ext$vips")
      vr=$(best "$runs" vips copy "$f" "$work/back.v")
    fi
    printf '%-6s %9s %9s %9s %9s %9s %9s\n' "$ext" "$rw" "$iw" "$vw" "$rr" "$ir" "$vr"
  done <"$list"
done
