#!/usr/bin/env bash
# Cross-builds pcmar for aarch64 Linux and runs it under qemu-user: its
# --hq outputs (and previews), with and without dither, on every WAV file of
# the examples and fixtures, must be the x86-64 build's byte for byte. The
# filter, the dither and the mixing use only correctly rounded IEEE
# operations, and aarch64 compilers fuse multiply-adds unless told not to,
# so this is where a difference would show.
#   tests/aarch64/check.sh X86_BUILD_DIR [AARCH64_BUILD_DIR]
# Exits 77 (skipped) when the cross-compiler or qemu is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
native=$(cd "$1" && pwd)
cross=${2:-$root/build/aarch64}
for tool in aarch64-linux-gnu-g++ qemu-aarch64; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool not installed (Debian: g++-aarch64-linux-gnu, qemu-user)"; exit 77; }
done

cmake -S "$root" -B "$cross" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DNOTEBAKE_TESTS=OFF -DNOTEBAKE_WERROR=ON >"$cross.log" 2>&1 &&
  cmake --build "$cross" --target pcmar >>"$cross.log" 2>&1 || { tail -n 30 "$cross.log"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0 n=0
while IFS= read -r file; do
  for options in "--hq" "--hq -f0" "--hq --no-dither -f3" "--hq --lenient -f1"; do
    n=$((n + 1))
    for side in native cross; do
      dir="$work/$side-$n"; mkdir -p "$dir"; cp "$file" "$dir/in.wav"
      status=0
      if [ $side = native ]; then
        (cd "$dir" && exec "$native/pcmar/pcmar" $options --preview=preview.wav in.wav >stdout 2>stderr) || status=$?
      else
        (cd "$dir" && exec qemu-aarch64 "$cross/pcmar/pcmar" $options --preview=preview.wav in.wav >stdout 2>stderr) || status=$?
      fi
      echo $status >"$dir/status"
    done
    if diff -r "$work/native-$n" "$work/cross-$n" >/dev/null; then passed=$((passed + 1)); else
      failed=$((failed + 1)); echo "differs: pcmar $options $(basename "$file")"; fi
  done
done < <(find "$root/examples" "$root/tests/fixtures" -type f -name '*.wav' | sort)
echo "aarch64 build under qemu: $passed passed, $failed failed"
[ "$failed" = 0 ]
