#!/bin/sh
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UBSan) and runs each one for the
# given number of seconds. Findings and logs go to the fuzz build folder; exit status 1 if a target
# crashed, leaked, timed out or ran out of memory.
#   fuzz/run.sh SECONDS [TARGET...]      (targets: fuzz_container fuzz_records fuzz_scene fuzz_geometry fuzz_shader
#                                         fuzz_input_recording fuzz_render_lists; default: all)
set -eu
if [ $# -lt 1 ]; then
  echo "usage: fuzz/run.sh SECONDS [TARGET...]" >&2
  exit 2
fi
seconds=$1
shift
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KES_FUZZ_BUILD:-$root/build-fuzz}
fixtures=$(cd "$root/../shared/fixtures/rar" 2>/dev/null && pwd || true)

targets=${*:-}
if [ -z "$targets" ]; then
  for t in fuzz_container fuzz_records fuzz_scene fuzz_geometry fuzz_shader fuzz_input_recording fuzz_render_lists; do
    [ -f "$root/fuzz/$t.cpp" ] && targets="$targets $t"
  done
fi

mkdir -p "$build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DKES_BUILD_TESTS=OFF -DKES_BUILD_BENCH=OFF \
  -DCMAKE_PROJECT_INCLUDE="$root/fuzz/FuzzTargets.cmake" >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log" >&2; exit 1; }
# shellcheck disable=SC2086
cmake --build "$build" --target $targets kestrane-pack

# Seeds: the shared RAR fixtures as plain archives (odd first byte) and as container files (even).
seed_container() {
  dir=$build/corpus/fuzz_container
  mkdir -p "$dir"
  [ -n "$fixtures" ] || return 0
  for f in "$fixtures"/*.rar; do
    name=$(basename "$f" .rar)
    { printf '\001'; cat "$f"; } >"$dir/plain-$name"
    if "$build/kestrane-pack" wrap "$f" -o "$build/seed.tmp" --no-check >/dev/null 2>&1; then
      { printf '\000'; cat "$build/seed.tmp"; } >"$dir/container-$name"
    fi
  done
  rm -f "$build/seed.tmp"
}

# Seeds: shader texts (mode byte 1) of every version.
seed_shader() {
  dir=$build/corpus/fuzz_shader
  mkdir -p "$dir"
  printf '\001vs.1.1\nmov oPos, v0\nm4x4 r0, v0, c[a0.x + 4]\nmov oD0, r0.x\n' >"$dir/seed-vs"
  printf '\001ps.1.1\ntex t0\ntexm3x3pad t1, t0_bx2\ntexm3x3pad t2, t0_bx2\ntexm3x3spec t3, t0_bx2, c0\ncnd r0, r0.a, t3, v0\n' >"$dir/seed-ps11"
  printf '\001ps.1.3\ntex t0\ntexbeml t1, t0\ntexm3x2pad t2, t1\ntexm3x2depth t3, t1\n+mov r0.a, c0\n' >"$dir/seed-ps13"
  printf '\001ps.1.4\ntexld r0, t0_dw.xyw\nbem r1.rg, r0, c0\nphase\ntexld r1, r1_dz\ntexdepth r5\nmul_x2 r0.rgb, r1, v0\n+mov r0.a, c1.b\n' >"$dir/seed-ps14"
}

# Seeds: input recordings, LF and CR LF.
seed_input_recording() {
  dir=$build/corpus/fuzz_input_recording
  mkdir -p "$dir"
  printf 'Kestrane input recording 1\n0 k 30 128\n0 m 0 -12\n2 m 12 128\n2 k 30 0\n9 m 8 -120\n' >"$dir/seed-lf"
  printf 'Kestrane input recording 1\r\n\r\n1 k 255 128\r\n 1\tm 35 0 \r\n4294967295 k 0 -2147483648\r\n' >"$dir/seed-crlf"
}

# Record entries: field NAME TEXT, or entry NAME FILE for a value held in a file.
field() { printf '%d %s %d %s\r\n' ${#1} "$1" ${#2} "$2"; }
entry() {
  printf '%d %s %d ' ${#1} "$1" "$(wc -c <"$2")"
  cat "$2"
  printf '\r\n'
}

# Seeds: the three lists with the files they name after "\0FILE\0" markers.
seed_render_lists() {
  dir=$build/corpus/fuzz_render_lists
  tmp=$build/seed.tmp
  mkdir -p "$dir"
  { field Type Targets; field cinemascope 01000000; field envmap_size 02000000; field shadow_map_size 00020000
    field target0 05000000; field target1 01000000; field target2 06000000; field target3 07000000
    field target4 03000000; } >"$dir/seed-targets"
  { field Type Texture; field filename a.dds; field mipmaps 01000000; field color_key 00FF00FF
    field testing_threshold 80000000; field texture_format 01000000; field compression 01000000; } >"$tmp.0"
  { field Type Texture; field filename b.dds; field alpha_filename c.png; field mipmaps 00000000
    field texture_format 02000000; field explicitly_loadable 01000000; } >"$tmp.1"
  { field Type TextureList; entry 0 "$tmp.0"; entry 1 "$tmp.1"
    printf '\000FILE\000a.dds\nDDS |\000\000\000\000FILE\000b.dds\nDDS '; printf '\000FILE\000c.png\n\211PNG\r\n'; } >"$dir/seed-textures"
  { field Type Texture; field filename b.dds; field explicitly_loadable 01000000; } >"$tmp.0"
  { field Type TextureList; entry 0 "$tmp.0"; printf '\000FILE\000b.dds\nDDS '; } >"$dir/seed-textures-kept"
  { field b_pixel 00; field constants 0100000002000000; field filename a.2.vso; field num_constants 0200; } >"$tmp.0"
  { field b_pixel 01; field filename p.pso; field num_constants 0000; } >"$tmp.1"
  { field Type ShaderList; entry 0 "$tmp.0"; entry 1 "$tmp.1"
    printf '\000FILE\000a.2.vso\n\001\001\376\377\377\377\000\000'; printf '\000FILE\000p.pso\n\004\001\377\377'; } >"$dir/seed-shaders"
  rm -f "$tmp.0" "$tmp.1"
}

status=0
for t in $targets; do
  corpus=$build/corpus/$t
  findings=$build/findings/$t
  mkdir -p "$corpus" "$findings"
  [ "$t" = fuzz_container ] && seed_container
  [ "$t" = fuzz_shader ] && seed_shader
  [ "$t" = fuzz_input_recording ] && seed_input_recording
  [ "$t" = fuzz_render_lists ] && seed_render_lists
  echo "== $t: ${seconds}s"
  if ! "$build/$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -close_fd_mask=2 \
      -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" >"$build/$t.log" 2>&1; then
    status=1
  fi
  grep -E "^(#[0-9]+.*DONE|stat::number_of_executed_units|stat::peak_rss_mb|==[0-9]+==ERROR|SUMMARY)" "$build/$t.log" || true
  if ls "$findings"/* >/dev/null 2>&1; then
    echo "findings in $findings:"
    ls "$findings"
    status=1
  fi
done
exit $status
