#!/usr/bin/env bash
# Cross-builds the tools for Windows with MinGW-w64 and runs them under wine
# on every example, fixture and regression file, with and without options,
# and on a file with a non-ASCII name. Each run's output file, standard
# output, standard error and exit status must be the Linux build's, byte
# for byte.
#   tests/windows/check.sh LINUX_BUILD_DIR [x86_64|i686] [WINDOWS_BUILD_DIR]
# x86_64 (64-bit Windows) is the default; i686 is 32-bit Windows, which
# wine runs with Debian's wine32 (i386). Exits 77 (skipped) when MinGW-w64
# or wine is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
linux=$(cd "$1" && pwd)
arch=${2:-x86_64}
case "$arch" in
  x86_64) packages="g++-mingw-w64-x86-64, wine" ; windows=${3:-$root/build/windows} ;;
  i686) packages="g++-mingw-w64-i686, wine32:i386" ; windows=${3:-$root/build/windows-i686} ;;
  *) echo "unknown architecture $arch (x86_64 or i686)"; exit 2 ;;
esac
for tool in "$arch-w64-mingw32-g++-posix" wine; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool not installed (Debian: $packages)"; exit 77; }
done

mkdir -p "$windows"
cmake -S "$root" -B "$windows" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-$arch.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DNOTEBAKE_WERROR=ON >"$windows.log" 2>&1 &&
  cmake --build "$windows" --target notebake pcmar >>"$windows.log" 2>&1 || { tail -n 30 "$windows.log"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export WINEPREFIX="$work/prefix" WINEDEBUG=-all
wineboot --init >/dev/null 2>&1 || true
wineserver --wait || true

# run SIDE DIR TOOL FILE OPTIONS...: converts a copy of FILE named as FILE is
# in DIR, keeping standard output, standard error and the exit status.
run() {
  local side=$1 dir=$2 tool=$3 file=$4; shift 4
  local name; name=$(basename "$file")
  mkdir -p "$dir"; cp "$file" "$dir/$name"
  local status=0
  if [ "$side" = linux ]; then
    (cd "$dir" && exec "$linux/$tool/$tool" "$@" "$name" >stdout 2>stderr) || status=$?
  else
    (cd "$dir" && exec wine "$windows/$tool/$tool.exe" "$@" "$name" >stdout 2>stderr) || status=$?
  fi
  echo "$status" >"$dir/status"
}

passed=0 failed=0 n=0
compare() {  # compare TOOL FILE OPTIONS...
  n=$((n + 1))
  run linux "$work/linux-$n" "$@"
  run windows "$work/windows-$n" "$@"
  if diff -r "$work/linux-$n" "$work/windows-$n" >/dev/null; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "differs: $* ($(diff -rq "$work/linux-$n" "$work/windows-$n" | head -n 1))"
  fi
}

while IFS= read -r file; do
  case "$file" in
    *.mid) compare notebake "$file"; compare notebake "$file" --lenient ;;
    *.wav) compare pcmar "$file"; compare pcmar "$file" -f3 -l1000; compare pcmar "$file" --lenient
           compare pcmar "$file" --hq --lenient -f1 ;;
  esac
done < <(find "$root/examples" "$root/tests/fixtures" "$root/tests/regress" -type f \( -name '*.mid' -o -name '*.wav' \) | sort)

# A non-ASCII file name converts, and its output sits beside it.
cp "$root/examples/theme.mid" "$work/曲.mid"
compare notebake "$work/曲.mid"
[ -f "$work/windows-$n/曲.s" ] || { failed=$((failed + 1)); echo "no 曲.s beside 曲.mid"; }
cp "$root/examples/chime.wav" "$work/音.wav"
compare pcmar "$work/音.wav" --header=音.h --symbol=chime

echo "windows $arch build under wine: $passed passed, $failed failed"
[ "$failed" = 0 ]
