#!/bin/sh
# install_check.sh - installs librok into a scratch prefix, then builds and runs a C99 client through
# pkg-config and through find_package(rok). Arguments: build dir, C compiler, extra compile flags.
set -eu
build=$1
cc=$2
flags=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
cmake --install "$build/librok" --prefix "$prefix" >/dev/null
conf=$prefix/share/librok/fonts.conf
test -f "$prefix/include/rok.h"
test -f "$conf"
export ASAN_OPTIONS=detect_leaks=0

libdir=$(dirname "$(find "$prefix" -name 'librok.pc' | head -n 1)")
PKG_CONFIG_PATH=$libdir
export PKG_CONFIG_PATH
# shellcheck disable=SC2046,SC2086
"$cc" -std=c99 -Wall -Wextra -Werror -pedantic $flags "$here/install_client.c" \
  $(pkg-config --cflags --libs librok) -Wl,-rpath,"$(pkg-config --variable=libdir librok)" -o "$tmp/pc_client"
"$tmp/pc_client" "$tmp/pc_trace.txt" "$conf"

mkdir "$tmp/src"
cp "$here/install_client.c" "$tmp/src/"
cp "$here/install_client.cmake" "$tmp/src/CMakeLists.txt"
cmake -S "$tmp/src" -B "$tmp/cm" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_C_FLAGS="$flags" >/dev/null
cmake --build "$tmp/cm" >/dev/null
"$tmp/cm/client" "$tmp/cm_trace.txt" "$conf"
