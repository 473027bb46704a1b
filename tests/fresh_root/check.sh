#!/usr/bin/env bash
# Runs each of the README's two commands, exactly as the README prints
# them, as root in a fresh Debian 12 minbase root of its own (made with
# debootstrap from this machine's apt sources), on a clean clone of the
# checkout's commit. Fails when either command fails.
#   tests/fresh_root/check.sh [WORK_DIR]
# Needs root and debootstrap; exits 77 (skipped) without them.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
[ "$(id -u)" = 0 ] || { echo "SKIP: needs root to make a root"; exit 77; }
command -v debootstrap >/dev/null || { echo "SKIP: debootstrap not installed (Debian: debootstrap)"; exit 77; }
work=${1:-$(mktemp -d)}
mkdir -p "$work"

# The two commands: the README's indented lines that start so.
mapfile -t commands < <(grep -E '^    sudo=\$\(command -v sudo\); ' "$root/README.md" | sed 's/^    //')
[ "${#commands[@]}" = 2 ] || { echo "expected the README's two commands, found ${#commands[@]}"; exit 1; }

# This machine's own Debian mirror, as its apt sources name it.
mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)
mirror=${mirror:-$(awk '$1 == "deb" { print $2; exit }' /etc/apt/sources.list 2>/dev/null)}
mirror=${mirror:-http://deb.debian.org/debian}

base="$work/base"
if [ ! -x "$base/bin/sh" ]; then
  echo "== debootstrap --variant=minbase bookworm from $mirror"
  debootstrap --variant=minbase bookworm "$base" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { tail -n 20 "$work/debootstrap.log"; exit 1; }
fi

mounted=()
cleanup() {
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" 2>/dev/null || true; done
}
trap cleanup EXIT

status=0
for n in 0 1; do
  fresh="$work/root-$n"
  rm -rf "$fresh"
  cp -a "$base" "$fresh"
  # The machine's apt sources and name resolution, as the root's own.
  rm -f "$fresh/etc/apt/sources.list"
  cp -a /etc/apt/sources.list.d/. "$fresh/etc/apt/sources.list.d/" 2>/dev/null || true
  [ -f /etc/apt/sources.list ] && cp /etc/apt/sources.list "$fresh/etc/apt/sources.list"
  cp /etc/resolv.conf "$fresh/etc/resolv.conf"
  for fs in proc sys dev; do
    mount --rbind "/$fs" "$fresh/$fs"
    mounted+=("$fresh/$fs")
  done
  git clone --quiet "$root" "$fresh/src"
  echo "== command $((n + 1)) of the README, in a fresh root:"
  echo "${commands[n]}"
  start=$(date +%s)
  if chroot "$fresh" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
       DEBIAN_FRONTEND=noninteractive /bin/bash -c "cd /src && ${commands[n]}" >"$work/command-$n.log" 2>&1; then
    echo "== succeeded in $(($(date +%s) - start)) s; its last lines:"
  else
    status=1
    echo "== FAILED after $(($(date +%s) - start)) s; its last lines:"
  fi
  grep -v '^Get:\|^Selecting\|^Preparing\|^Unpacking\|^Setting up\|^Processing' "$work/command-$n.log" | tail -n 12
  if grep -q 'lto-wrapper: warning' "$work/command-$n.log"; then
    status=1
    echo "== the build printed an LTO warning"
  fi
  cleanup
  mounted=()
done
exit $status
