#!/usr/bin/env bash
# Tests the release packages where each runs, against the native build:
# - the Debian package installs with apt-get in a fresh Debian 12 minbase
#   root, after which `notebake --version`, `man pcmar` and the consumer
#   example built against the installed CMake package work;
# - the aarch64 archive, unpacked with nothing else, converts the examples
#   under qemu-aarch64 to the native bytes;
# - the Windows .zip, unpacked, converts the examples under wine to the
#   native bytes, and holds the README and the manual as text.
# Also checks SHA256SUMS.
#   tests/packages/check.sh NATIVE_BUILD_DIR [WORK_DIR]
# The packages are those in build/packages (cmake --workflow --preset
# package, package-aarch64 and package-windows). Needs root and
# debootstrap for the Debian package (tests/fresh_root/check.sh makes the
# root the same way).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
native=$(cd "$1" && pwd)
work=${2:-$(mktemp -d)}
mkdir -p "$work"
packages="$root/build/packages"
version=$(sed -n 's/^project(notebake_pcmar VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
fail() { echo "FAILED: $*"; exit 1; }

(cd "$packages" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the packages"
echo "== the packages and their sizes:"
(cd "$packages" && for f in *.deb *.tar.gz *.zip SHA256SUMS; do printf '%10d  %s\n' "$(stat -c %s "$f")" "$f"; done)

# convert DIR NOTEBAKE PCMAR [RUNNER...]: converts the examples into DIR
# with those tools, run through RUNNER when given.
convert() {
  local dir=$1 notebake=$2 pcmar=$3; shift 3
  mkdir -p "$dir"
  cp "$root/examples/theme.mid" "$root/examples/chime.wav" "$dir/"
  (cd "$dir" && ${1+"$@"} "$notebake" --exact-timing theme.mid >notebake.out 2>&1 &&
     ${1+"$@"} "$pcmar" --hq -f3 -l1000 chime.wav >pcmar.out 2>&1) || fail "conversion in $dir"
}
convert "$work/native" "$native/notebake/notebake" "$native/pcmar/pcmar"

# The aarch64 archive, under qemu.
archive="$packages/notebake-pcmar-$version-linux-aarch64.tar.gz"
if [ -f "$archive" ] && command -v qemu-aarch64 >/dev/null; then
  mkdir -p "$work/aarch64" && tar xzf "$archive" -C "$work/aarch64"
  bin="$work/aarch64/notebake-pcmar-$version-linux-aarch64/bin"
  convert "$work/aarch64-run" "$bin/notebake" "$bin/pcmar" qemu-aarch64
  diff -r -x '*.mid' -x '*.wav' "$work/native" "$work/aarch64-run" >/dev/null || fail "the aarch64 archive's tools differ"
  echo "== the aarch64 archive converts the examples under qemu to the native bytes"
else
  fail "no aarch64 archive, or no qemu-aarch64"
fi

# The Windows .zip, under wine.
zip="$packages/notebake-pcmar-$version-windows-x86_64.zip"
if [ -f "$zip" ] && command -v wine >/dev/null; then
  mkdir -p "$work/windows" && (cd "$work/windows" && cmake -E tar xf "$zip")
  base="$work/windows/notebake-pcmar-$version-windows-x86_64"
  for doc in README.md LICENSE notebake.txt pcmar.txt; do
    [ -n "$(find "$base" -name "$doc")" ] || fail "no $doc in the Windows package"
  done
  export WINEPREFIX="$work/wine-prefix" WINEDEBUG=-all
  wineboot --init >/dev/null 2>&1 || true
  convert "$work/windows-run" "$base/bin/notebake.exe" "$base/bin/pcmar.exe" wine
  diff -r -x '*.mid' -x '*.wav' "$work/native" "$work/windows-run" >/dev/null || fail "the Windows package's tools differ"
  echo "== the Windows .zip converts the examples under wine to the native bytes"
else
  fail "no Windows .zip, or no wine"
fi

# The Debian package, in a fresh root.
deb="$packages/notebake-pcmar_${version}_amd64.deb"
[ -f "$deb" ] || fail "no Debian package"
[ "$(id -u)" = 0 ] && command -v debootstrap >/dev/null || { echo "SKIP: the Debian package needs root and debootstrap"; exit 77; }
# shellcheck source=../fresh_root/root.sh
. "$root/tests/fresh_root/root.sh"
make_base "$work/base"
trap leave_roots EXIT
fresh="$work/deb-root"
fresh_root "$work/base" "$fresh"
cp "$deb" "$fresh/root/"
cp -r "$root/examples" "$fresh/root/examples"
in_root "$fresh" '
  set -e
  cd /root
  apt-get update -q >/dev/null
  apt-get install -y -q --no-install-recommends ./'"$(basename "$deb")"' man-db >/dev/null
  notebake --version
  pcmar --version
  man pcmar 2>/dev/null | grep -q "PCM WAV file" || { echo "man pcmar shows no manual"; exit 1; }
  echo "man pcmar: the manual is there"
  apt-get install -y -q --no-install-recommends cmake ninja-build gcc-arm-none-eabi binutils-arm-none-eabi >/dev/null
  cmake -S examples/consumer -B build/consumer -G Ninja -DCMAKE_PREFIX_PATH=/usr \
        -DCMAKE_TOOLCHAIN_FILE=/root/examples/consumer/arm-none-eabi.cmake >/dev/null
  cmake --build build/consumer >/dev/null
  echo "the consumer example builds against the installed package: $(ls build/consumer/*.elf)"
' >"$work/deb.log" 2>&1 || { tail -n 20 "$work/deb.log"; fail "the Debian package in a fresh root"; }
sed 's/^/   /' "$work/deb.log"
echo "== the Debian package installs and works in a fresh Debian 12 root"
