#!/usr/bin/env bash
# Builds the tools another way and checks that they give the x86-64
# build's bytes: every example, fixture and regression file through
# notebake, and every WAV file through pcmar, plain and with --hq (with and
# without dither, with a preview). Output files, standard output, standard
# error and exit status must all be the same.
#   tests/cross/check.sh X86_BUILD_DIR VARIANT [VARIANT_BUILD_DIR]
# VARIANT is one of:
#   aarch64    Debian's g++-aarch64-linux-gnu, run under qemu-aarch64:
#              compilers fuse multiply-adds there unless told not to;
#   i686       Debian's g++-i686-linux-gnu, run under qemu-i386: 32-bit x86
#              computes in 80 bits unless built for SSE2;
#   fast-math  the native compiler with -Ofast -ffast-math -ffp-contract=fast
#              in the user's flags, which the build must counter.
# Exits 77 (skipped) when the cross-compiler or qemu is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$1"
native=$(cd "$1" && pwd)
variant=$2
build=${3:-$root/build/$variant}

need() { command -v "$1" >/dev/null || { echo "SKIP: $1 not installed (Debian: $2)"; exit 77; }; }
flags=(-DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DNOTEBAKE_WERROR=ON)
runner=()
case $variant in
  aarch64) need aarch64-linux-gnu-g++ g++-aarch64-linux-gnu; need qemu-aarch64 qemu-user
           flags+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake"); runner=(qemu-aarch64) ;;
  i686)    need i686-linux-gnu-g++ g++-i686-linux-gnu; need qemu-i386 qemu-user
           flags+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/i686-linux-gnu.cmake"); runner=(qemu-i386) ;;
  fast-math) flags+=("-DCMAKE_CXX_FLAGS=-Ofast -ffast-math -ffp-contract=fast") ;;
  *) echo "unknown variant $variant"; exit 2 ;;
esac
for tool in notebake pcmar; do
  [ -x "$native/$tool/$tool" ] || { echo "no $native/$tool/$tool: build it first"; exit 2; }
done

mkdir -p "$build"
cmake -S "$root" -B "$build" -G Ninja "${flags[@]}" >"$build.log" 2>&1 &&
  cmake --build "$build" --target notebake pcmar >>"$build.log" 2>&1 || { tail -n 30 "$build.log"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0 n=0
compare() {  # compare TOOL FILE OPTIONS...
  local tool=$1 file=$2; shift 2
  local name=in.${file##*.}
  n=$((n + 1))
  for side in native variant; do
    local dir="$work/$side-$n" status=0
    mkdir -p "$dir"; cp "$file" "$dir/$name"
    if [ $side = native ]; then
      (cd "$dir" && exec "$native/$tool/$tool" "$@" "$name" >stdout 2>stderr) || status=$?
    else
      (cd "$dir" && exec ${runner[@]+"${runner[@]}"} "$build/$tool/$tool" "$@" "$name" >stdout 2>stderr) || status=$?
    fi
    echo $status >"$dir/status"
  done
  if diff -r "$work/native-$n" "$work/variant-$n" >/dev/null; then passed=$((passed + 1)); else
    failed=$((failed + 1)); echo "differs: $tool $* $(basename "$file")"; fi
}
while IFS= read -r file; do
  compare notebake "$file"
done < <(find "$root/examples" "$root/tests/fixtures" "$root/tests/regress" -type f -name '*.mid' | sort)
while IFS= read -r file; do
  for options in "" "-f3 -l1000" "--hq" "--hq -f0" "--hq --no-dither -f3" "--hq --lenient -f1"; do
    case $options in --hq*) set -- $options --preview=preview.wav ;; *) set -- $options ;; esac
    compare pcmar "$file" "$@"
  done
done < <(find "$root/examples" "$root/tests/fixtures" "$root/tests/regress" -type f -name '*.wav' | sort)
echo "$variant build: $passed passed, $failed failed"
[ "$failed" = 0 ]
