# shellcheck shell=bash disable=SC2034
# Sourced by bench/formats/parts/*.sh, each run as `parts/NAME.sh BUILD_DIR RUNS` and printing Markdown rows
#   | case | librok s | peer | peer s | ratio |
# under the header bench/formats/run.sh prints. Sets build, runs, work (a scratch folder removed at exit)
# and driver (formats_bench: one timed read or write by the library).
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR RUNS}
runs=${2:-3}
[[ $build == /* ]] || build=$PWD/$build
driver=$build/bench/formats/formats_bench
work=$(mktemp -d /tmp/rok-formats-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
# The peers on one thread, as the library is.
export VIPS_CONCURRENCY=1 MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1 ASAN_OPTIONS=detect_leaks=0

# need FILE...: stops the part with a message when a program it runs is missing.
need() {
  local f
  for f; do [[ -x $f ]] || { echo "no $f: build the release preset's $(basename "$f") first" >&2; exit 1; }; done
}

# wall COMMAND...: seconds one run of the command takes (its output dropped), or "fail".
wall() {
  local t0
  t0=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || { echo fail; return 0; }
  echo "$(date +%s.%N) - $t0" | bc -l
}

# source_ppm: a 3000 x 2000 24-bit photograph as binary PPM, made once per run.sh run (ROK_BENCH_SHARED)
# or once per part when a part runs alone.
source_ppm() {
  local dir=${ROK_BENCH_SHARED:-$work} photo
  if [[ ! -s $dir/src.ppm ]]; then
    photo=$(dpkg -L mate-backgrounds 2>/dev/null | grep -i '\.jpg$' | head -1 || true)
    if [[ -n $photo ]]; then
      convert "$photo" -resize '3000x2000!' -type TrueColor -depth 8 "$dir/src.ppm"
    else
      ffmpeg -v error -f lavfi -i testsrc2=s=3000x2000 -frames:v 1 "$dir/src.ppm"
    fi
  fi
  echo "$dir/src.ppm"
}

lesser() {  # lesser A B: the smaller time, where "" is none yet and "fail" stays
  if [[ -z $1 ]]; then echo "$2"
  elif [[ $1 == fail || $2 == fail ]]; then echo fail
  elif (($(echo "$2 < $1" | bc -l))); then echo "$2"
  else echo "$1"; fi
}

# race CASE OURS PEER PEER_COMMAND [PEER PEER_COMMAND]...: RUNS rounds, each running OURS (a command text
# that prints its own seconds, e.g. the driver, or "wall ...") and then every peer command (timed here),
# and one row per peer with the best of each.
race() {
  local name=$1 ours=$2 best='' t i k
  shift 2
  local -a peers=() cmds=() bests=()
  while (($#)); do peers+=("$1") cmds+=("$2") bests+=(''); shift 2; done
  for ((i = 0; i < runs; i++)); do
    t=$(eval "$ours" 2>/dev/null) || t=fail
    best=$(lesser "$best" "${t:-fail}")
    for k in "${!cmds[@]}"; do bests[k]=$(lesser "${bests[k]}" "$(eval "wall ${cmds[k]}")"); done
  done
  for k in "${!peers[@]}"; do row "$name" "$best" "${peers[k]}" "${bests[k]}"; done
}

# row CASE OURS PEER PEER_S: one table row; the ratio is ours over the peer's.
row() {
  awk -v n="$1" -v o="$2" -v p="$3" -v t="$4" 'BEGIN {
    r = (o == "fail" || t == "fail" || t + 0 == 0) ? "-" : sprintf("%.2f", o / t)
    fo = o == "fail" ? o : sprintf("%.3f", o); ft = t == "fail" ? t : sprintf("%.3f", t)
    printf "| %s | %s | %s | %s | %s |\n", n, fo, p, ft, r }'
}
