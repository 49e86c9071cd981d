#!/usr/bin/env bash
# cmake --install and cpack -G DEB from the build folder BUILD: the files each puts in place, and
# the programs run from the unpacked package.
#   package_test.sh BUILD CPACK VERSION
set -euo pipefail
build=$1
cpack=$2
version=$3
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zum-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

expected=(
  bin/wipe
  bin/zum
  share/bash-completion/completions/zum
  share/man/man1/wipe.1
  share/man/man1/zum.1
)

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
listed=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./usr/||' | sort)
[ "$listed" = "$(printf '%s\n' "${expected[@]}")" ] || fail "dpkg-deb --contents: $listed"
dpkg-deb -x "$deb" "$scratch/unpacked"
[ "$("$scratch/unpacked/usr/bin/zum" --version)" = "zum $version" ] || fail "unpacked zum --version"
[ -x "$scratch/unpacked/usr/bin/wipe" ] || fail "unpacked wipe"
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
man -l "$scratch/unpacked/usr/share/man/man1/zum.1" >/dev/null 2>&1 ||
  ! command -v man >/dev/null || fail "zum.1 does not format"
echo "package $(basename "$deb"): ${#expected[@]} files, zum --version $version"
