#!/usr/bin/env bash
# cmake --install and cpack -G DEB from the build folder BUILD: the files each puts in place, the
# programs run from the unpacked package, its gzipped manual pages, and the package installed by
# dpkg into a scratch root beside one that owns the files of Debian's wipe package.
#   package_test.sh BUILD CPACK VERSION
set -euo pipefail
build=$1
cpack=$2
version=$3
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zum-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# The wipe is installed as zum-wipe (Debian's wipe package has /usr/bin/wipe); in the build it
# stays wipe.
expected=(
  bin/zum
  bin/zum-wipe
  share/bash-completion/completions/zum
  share/man/man1/zum-wipe.1
  share/man/man1/zum.1
)
[ -x "$build/wipe/wipe" ] || fail "no wipe in the build"

# cmake --install into a prefix.
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
got=$(cd "$scratch/prefix" && find . -type f | sed 's|^\./||' | sort)
[ "$got" = "$(printf '%s\n' "${expected[@]}")" ] || fail "cmake --install put: $got"
[ "$("$scratch/prefix/bin/zum" --version)" = "zum $version" ] || fail "installed zum --version"

# The package: its file list, then its contents unpacked and run.
(cd "$scratch" && "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/deb" >/dev/null)
deb=$(find "$scratch/deb" -maxdepth 1 -name '*.deb')
[ "$(echo "$deb" | wc -l)" -eq 1 ] && [ -n "$deb" ] || fail "no single .deb: $deb"
[ "$(dpkg-deb --field "$deb" Package)" = zum ] || fail "package name"
[ "$(dpkg-deb --field "$deb" Version)" = "$version" ] || fail "package version"
# In the package the manual pages are gzipped.
packaged=("${expected[@]/%.1/.1.gz}")
listed=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./usr/||' | sort)
[ "$listed" = "$(printf '%s\n' "${packaged[@]}")" ] || fail "dpkg-deb --contents: $listed"
dpkg-deb -x "$deb" "$scratch/unpacked"
[ "$("$scratch/unpacked/usr/bin/zum" --version)" = "zum $version" ] || fail "unpacked zum --version"
[ "$("$scratch/unpacked/usr/bin/zum-wipe" --version)" = "wipe (zum) $version" ] ||
  fail "unpacked zum-wipe --version"
"$scratch/unpacked/usr/bin/zum-wipe" --help | head -n 1 | grep -qx 'Usage: zum-wipe' ||
  fail "unpacked zum-wipe --help"
# gzip -9n: the pages unchanged inside, no file name and no time stamp in the header (the fourth
# byte holds no flags, the next four are 0), and the extra flags of the best compression (2).
for page in zum-wipe.1:wipe/wipe.1 zum.1:archiver/zum.1; do
  gz=$scratch/unpacked/usr/share/man/man1/${page%%:*}.gz
  gzip -dc "$gz" | cmp -s - "$source_dir/${page#*:}" || fail "$gz is not ${page#*:}"
  [ "$(od -An -tx1 -N9 "$gz" | tr -d ' \n')" = 1f8b08000000000002 ] ||
    fail "$gz header: $(od -An -tx1 -N9 "$gz")"
  man -l "$gz" >/dev/null 2>&1 || ! command -v man >/dev/null || fail "$gz does not format"
done
# The completion offers commands, options and the members of the archive named.
printf 'a' >"$scratch/a.txt"
printf 'b' >"$scratch/notes.txt"
"$scratch/unpacked/usr/bin/zum" a -q "$scratch/C.ZUM" "$scratch/a.txt" "$scratch/notes.txt"
complete_words() {
  PATH="$scratch/unpacked/usr/bin:$PATH" bash -c '
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _zum; echo "${COMPREPLY[*]}"' \
    _ "$scratch/unpacked/usr/share/bash-completion/completions/zum" "$@"
}
[ "$(complete_words zum "")" = "a u d l t x sfx -h --help -V --version" ] || fail "commands"
[ "$(complete_words zum x --st)" = "--stdout" ] || fail "x options"
[ "$(complete_words zum x "$scratch/C.ZUM" n)" = "NOTES.TXT" ] || fail "member names"
[ "$(complete_words zum a R.ZUM -m 1)" = "10,11 10 11" ] || fail "methods"

# Installed by dpkg beside a package that owns every file of Debian's wipe package, in a scratch
# root; as a check that dpkg would see a clash, a package that owns usr/bin/zum is refused.
standin() {  # NAME FILE...: a package of empty files
  local name=$1 dir=$scratch/standin-$1
  shift
  mkdir -p "$dir/DEBIAN"
  printf 'Package: %s\nVersion: 1\nArchitecture: all\nMaintainer: none <none@localhost>\nDescription: stand-in\n' \
    "$name" >"$dir/DEBIAN/control"
  for f in "$@"; do
    mkdir -p "$dir/$(dirname "$f")"
    : >"$dir/$f"
  done
  dpkg-deb --root-owner-group --build "$dir" "$scratch/$name.deb" >/dev/null
}
mapfile -t wipe_files < <(grep -v '^#' "$here/debian-wipe-files.txt")
[ "${wipe_files[0]}" = usr/bin/wipe ] || fail "debian-wipe-files.txt"
standin wipe "${wipe_files[@]}"
standin clash usr/bin/zum
root=$scratch/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
: >"$root/var/lib/dpkg/status"
dpkg_root() { dpkg --root="$root" --force-not-root --force-bad-path --log=/dev/null "$@"; }
dpkg_root -i "$scratch/wipe.deb" "$deb" >"$scratch/dpkg.log" 2>&1 || fail "dpkg -i: $(cat "$scratch/dpkg.log")"
[ "$(dpkg_root -S /usr/bin/wipe)" = "wipe: /usr/bin/wipe" ] || fail "usr/bin/wipe's owner"
[ "$(dpkg_root -S /usr/bin/zum-wipe)" = "zum: /usr/bin/zum-wipe" ] || fail "usr/bin/zum-wipe's owner"
[ "$("$root/usr/bin/zum-wipe" --version)" = "wipe (zum) $version" ] || fail "installed zum-wipe"
! dpkg_root -i "$scratch/clash.deb" >"$scratch/clash.log" 2>&1 || fail "dpkg let a clash through"
grep -q "trying to overwrite '/usr/bin/zum'" "$scratch/clash.log" || fail "clash: $(cat "$scratch/clash.log")"
echo "package $(basename "$deb"): ${#expected[@]} files, zum --version $version, beside wipe"
