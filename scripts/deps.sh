#!/usr/bin/env bash
# Makes sure the Debian packages the build (and the tests) need are installed.
# As root it installs what is missing with apt-get; otherwise it names the missing packages and stops.
set -euo pipefail

# scripts/deps.sh build: what building and running the programs needs (scripts/run-main.sh);
# scripts/deps.sh (or test): that and what the tests, benchmarks and fuzz targets need.
build_packages=(
  cmake ninja-build g++ musl-tools nasm g++-multilib dosfstools mtools
)
test_packages=(
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev libboost-dev
  ncompress gzip libdeflate-tools imagemagick tmux python3 time
  dosbox strace python3-capstone libunicorn-dev
)
case "${1:-test}" in
  build) packages=("${build_packages[@]}") ;;
  test) packages=("${build_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: $0 [build|test]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "These Debian packages are missing: ${missing[*]}" >&2
  echo "Install them (as root: apt-get install ${missing[*]}) and run this again." >&2
  exit 1
fi
