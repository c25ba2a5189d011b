#!/bin/bash
# fetch-debian-source.sh PACKAGE DESTDIR
#
# Unpacks the Debian 12 source package PACKAGE under DESTDIR and prints the path
# of the unpacked tree. apt runs with a private configuration inside DESTDIR (its
# own sources list, state, cache and no hooks of the machine), so the machine's apt
# setup is neither changed nor relied upon beyond its mirror and proxy settings.
# A second call finds the tree and does nothing; concurrent calls wait on a lock.
set -euo pipefail

pkg=$1
dest=$2
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)

exec 9>"$dest/.lock-$pkg"
flock 9

marker="$dest/$pkg.path"
if [ -f "$marker" ] && [ -f "$(cat "$marker")/CMakeLists.txt" ]; then
  cat "$marker"
  exit 0
fi

# The mirror the machine already uses for bookworm, from either sources format.
mirror=${KOR_DEBIAN_MIRROR:-}
if [ -z "$mirror" ]; then
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    mirror=$(awk '
      BEGIN { RS = ""; FS = "\n" }
      {
        uris = ""; ok = 0
        for (i = 1; i <= NF; i++) {
          if ($i ~ /^URIs:/) { sub(/^URIs:[ \t]*/, "", $i); split($i, u, /[ \t]+/); uris = u[1] }
          if ($i ~ /^Suites:/ && $i ~ /[ \t]bookworm([ \t]|$)/) ok = 1
        }
        if (ok && uris != "" && uris !~ /security/) { print uris; exit }
      }' "$f")
    [ -n "$mirror" ] && break
  done
fi
if [ -z "$mirror" ]; then
  mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
    awk '$1 == "deb" || $1 == "deb-src" {
           i = 2; if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
           if ($(i + 1) == "bookworm" && $i !~ /security/) { print $i; exit }
         }')
fi
mirror=${mirror:-http://deb.debian.org/debian}

apt_dir="$dest/apt"
mkdir -p "$apt_dir/etc/apt.conf.d" "$apt_dir/etc/sources.list.d" "$apt_dir/etc/preferences.d" \
         "$apt_dir/state/lists/partial" "$apt_dir/cache/archives/partial"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
echo "deb-src [signed-by=$keyring] $mirror bookworm main" > "$apt_dir/etc/sources.list"
: > "$apt_dir/etc/apt.conf"
# The machine's configuration parts are not read (they carry update hooks); its
# network settings are carried over.
{
  echo "Dir::Etc::Parts \"$apt_dir/etc/apt.conf.d\";"
  echo "Dir::Etc::main \"$apt_dir/etc/apt.conf\";"
  echo "Dir::Etc::PreferencesParts \"$apt_dir/etc/preferences.d\";"
  echo "APT::Sandbox::User \"root\";"
  apt-config dump 2>/dev/null | grep -E '^Acquire::((https?|ftp)::|Check-Valid-Until|Check-Date|Retries)' || true
} > "$apt_dir/apt.conf"

apt_opts=(
  -o "Dir::Etc::SourceList=$apt_dir/etc/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/etc/sources.list.d"
  -o "Dir::State=$apt_dir/state"
  -o "Dir::Cache=$apt_dir/cache"
  -o "Debug::NoLocking=1"
)
export APT_CONFIG="$apt_dir/apt.conf"
apt-get "${apt_opts[@]}" -q update >&2
work="$dest/$pkg.unpack"
rm -rf "$work"
mkdir -p "$work"
(cd "$work" && apt-get "${apt_opts[@]}" -q source "$pkg") >&2

tree=$(find "$work" -mindepth 2 -maxdepth 2 -name CMakeLists.txt -printf '%h\n' | head -n 1)
if [ -z "$tree" ]; then
  echo "fetch-debian-source: no unpacked source tree of $pkg in $work" >&2
  exit 1
fi
echo "$tree" > "$marker"
echo "$tree"
