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

# shellcheck source=root.sh
. "$root/tests/fresh_root/root.sh"
make_base "$work/base"
trap leave_roots EXIT

status=0
for n in 0 1; do
  fresh="$work/root-$n"
  fresh_root "$work/base" "$fresh"
  git clone --quiet "$root" "$fresh/src"
  echo "== command $((n + 1)) of the README, in a fresh root:"
  echo "${commands[n]}"
  start=$(date +%s)
  if in_root "$fresh" "cd /src && ${commands[n]}" >"$work/command-$n.log" 2>&1; then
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
  leave_roots
done
exit $status
