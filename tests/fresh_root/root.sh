# Sourced by the scripts that work in fresh Debian 12 roots: makes the
# minbase root once, and copies of it with this machine's apt sources.
# Needs root and debootstrap.

# make_base DIR: a minbase Debian 12 root in DIR (once), from the Debian
# mirror this machine's apt sources name.
make_base() {
  local base=$1 mirror
  [ -x "$base/bin/sh" ] && return 0
  mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)
  mirror=${mirror:-$(awk '$1 == "deb" { print $2; exit }' /etc/apt/sources.list 2>/dev/null)}
  mirror=${mirror:-http://deb.debian.org/debian}
  echo "== debootstrap --variant=minbase bookworm from $mirror"
  debootstrap --variant=minbase bookworm "$base" "$mirror" >"$base.log" 2>&1 || { tail -n 20 "$base.log"; return 1; }
}

# fresh_root BASE DIR: a copy of BASE in DIR, with this machine's apt
# sources and name resolution, and /proc, /sys and /dev mounted (until
# leave_roots).
root_mounts=()
fresh_root() {
  local base=$1 fresh=$2
  rm -rf "$fresh"
  cp -a "$base" "$fresh"
  rm -f "$fresh/etc/apt/sources.list"
  cp -a /etc/apt/sources.list.d/. "$fresh/etc/apt/sources.list.d/" 2>/dev/null || true
  [ -f /etc/apt/sources.list ] && cp /etc/apt/sources.list "$fresh/etc/apt/sources.list"
  cp /etc/resolv.conf "$fresh/etc/resolv.conf"
  local fs
  for fs in proc sys dev; do
    mount --rbind "/$fs" "$fresh/$fs"
    root_mounts+=("$fresh/$fs")
  done
}

# in_root DIR COMMAND: runs the bash COMMAND as root in DIR, with a clean
# environment.
in_root() {
  chroot "$1" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    DEBIAN_FRONTEND=noninteractive /bin/bash -c "$2"
}

leave_roots() {
  local i
  for ((i = ${#root_mounts[@]} - 1; i >= 0; i--)); do umount -l "${root_mounts[i]}" 2>/dev/null || true; done
  root_mounts=()
}
