#!/usr/bin/env bash
# Runs the README's two commands on fresh Debian machines: minimal roots made by mmdebstrap
# (--variant=apt, plus git), each with the committed HEAD of this checkout cloned into it.
#   root   as root: scripts/run-main.sh, then scripts/test.sh (both install what they need);
#   user   the packages installed first, as root (scripts/deps.sh); then both commands as a user
#          who is not root, with a user's PATH (no /usr/sbin);
#   gtest  only libgtest-dev installed beforehand: run-main.sh (as root) must pass, and then
#          configuring with the tests on must name every missing test package in one message.
# Prints each step's result and time; exit status 0 when every step passed, 1 when one failed,
# 2 on a usage error, 3 when no root could be made for a reason outside the project (mmdebstrap
# not to be had, or no Debian mirror within reach).
#
#   scripts/fresh-machine.sh [--run-main-only | --test-only] [--keep] [--suite SUITE]
#                            [--mirror MIRROR] [SCENARIO...]
#
#   --run-main-only  run-main.sh alone (the user scenario installs the build packages only)
#   --test-only      test.sh alone (the root and user scenarios)
#   --keep           keep the roots and logs (their folder is printed at the start)
#   --suite SUITE    the Debian release (default: this machine's, else bookworm)
#   --mirror MIRROR  a mirror URI or sources file for mmdebstrap (default: this machine's
#                    /etc/apt/sources.list.d/debian.sources when it has one, else Debian's own)
#   SCENARIO         root, user or gtest (default: all three)
#
# Needs root (mmdebstrap, chroot and mounts) and installs mmdebstrap with apt-get when it is
# missing. Each command runs in a mount and PID namespace of its own, so the mounts it needs
# (/proc, /dev, /sys) and every process it leaves go when it ends.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  sed -n '/^#   scripts\/fresh-machine.sh/,/^#   SCENARIO/p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

parts=both
keep=0
suite=
mirror=
scenarios=()
while [ $# -gt 0 ]; do
  case $1 in
    --run-main-only) parts=run-main ;;
    --test-only) parts="test" ;;
    --keep) keep=1 ;;
    --suite) suite=${2:?}; shift ;;
    --mirror) mirror=${2:?}; shift ;;
    root | user | gtest) scenarios+=("$1") ;;
    *) usage ;;
  esac
  shift
done
[ ${#scenarios[@]} -gt 0 ] || scenarios=(root user gtest)
if [ "$parts" = test ]; then
  only=()
  for s in "${scenarios[@]}"; do [ "$s" = gtest ] || only+=("$s"); done
  scenarios=("${only[@]}")
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "fresh-machine.sh: run this as root (it makes roots with mmdebstrap and chroots into them)" >&2
  exit 2
fi

outside() {
  echo "fresh-machine: NOT RUN: $* (a reason outside the project)" >&2
  exit 3
}

if ! command -v mmdebstrap >/dev/null; then
  echo "== installing mmdebstrap"
  export DEBIAN_FRONTEND=noninteractive
  if ! { apt-get update -qq && apt-get install -y -qq --no-install-recommends mmdebstrap; } >&2; then
    outside "mmdebstrap could not be installed with apt-get (no Debian mirror within reach?)"
  fi
fi

if [ -z "$suite" ]; then
  suite=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")
  suite=${suite:-bookworm}
fi
mirrors=()
if [ -n "$mirror" ]; then
  mirrors=("$mirror")
elif [ -f /etc/apt/sources.list.d/debian.sources ]; then
  mirrors=(/etc/apt/sources.list.d/debian.sources)
fi

head=$(git -C "$here" rev-parse HEAD)
if [ -n "$(git -C "$here" status --porcelain --untracked-files=no)" ]; then
  echo "note: the checkout has uncommitted changes; the roots get the committed HEAD alone"
fi

work=$(mktemp -d "${TMPDIR:-/var/tmp}/zum-fresh.XXXXXX")
cleanup() {
  if [ "$keep" -eq 1 ]; then
    echo "kept: $work"
  elif findmnt -rn -o TARGET | grep -q "^$work"; then
    echo "fresh-machine: something is still mounted under $work; left in place" >&2
  else
    rm -rf --one-file-system "$work"
  fi
}
trap cleanup EXIT
mkdir -p "$work/apt-archives/partial" "$work/logs"
echo "fresh-machine: $(git -C "$here" log -1 --format='%h %s' "$head"), Debian $suite, in $work"

seconds() { date +%s; }

# The base root, once; every scenario starts from a copy of it.
start=$(seconds)
if ! mmdebstrap --variant=apt --include=git --aptopt='Acquire::Retries "3"' "$suite" \
  "$work/base.tar" "${mirrors[@]}" >"$work/logs/mmdebstrap.log" 2>&1; then
  tail -n 20 "$work/logs/mmdebstrap.log" >&2
  outside "mmdebstrap could not make a Debian $suite root (no Debian mirror within reach?)"
fi
echo "  base root (mmdebstrap --variant=apt, plus git): $(($(seconds) - start)) s"

# Runs COMMAND in ROOT as USER (root or zum) in the clone, in a login-like environment.
in_root() {
  local root=$1 user=$2 command=$3 home ids path
  if [ "$user" = root ]; then
    home=/root ids=0:0 path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
  else
    home=/home/$user ids=1000:1000 path=/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games
  fi
  unshare --mount --pid --fork --kill-child --mount-proc="$root/proc" \
    bash -c 'set -e
      root=$1; shift
      mount --rbind /dev "$root/dev"
      mount --rbind /sys "$root/sys"
      mount --bind "$1" "$root/var/cache/apt/archives"; shift
      exec chroot --userspec="$1" --groups="${1#*:}" "$root" "${@:2}"' \
    _ "$root" "$work/apt-archives" "$ids" env -i HOME="$home" USER="$user" LOGNAME="$user" \
    PATH="$path" SHELL=/bin/bash bash -c "cd '$clone' && $command" </dev/null
}

failures=0
# One step: NAME, ROOT, USER, COMMAND; prints the result and its time.
step() {
  local name=$1 root=$2 user=$3 command=$4 log status start
  log=$work/logs/$(echo "$name" | tr -c 'A-Za-z0-9.\n-' '_').log
  start=$(seconds)
  status=0
  in_root "$root" "$user" "$command" >"$log" 2>&1 || status=$?
  if [ $status -eq 0 ]; then
    echo "  $name: ok ($(($(seconds) - start)) s)"
  else
    echo "  $name: FAILED, exit status $status ($(($(seconds) - start)) s); the end of its output:"
    tail -n 40 "$log" | sed 's/^/    | /'
    failures=$((failures + 1))
  fi
  return $status
}

# A fresh root for SCENARIO with the project cloned into the home folder of OWNER (root or
# zum); sets root (its folder here) and clone (the clone's path inside it).
make_root() {
  local scenario=$1 owner=$2
  root=$work/$scenario
  mkdir "$root"
  tar -C "$root" -xf "$work/base.tar"
  cp -L /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
  if [ "$owner" = root ]; then
    clone=/root/zum
  else
    echo "$owner:x:1000:1000::/home/$owner:/bin/bash" >>"$root/etc/passwd"
    echo "$owner:x:1000:" >>"$root/etc/group"
    echo "$owner:!:19000::::::" >>"$root/etc/shadow"
    mkdir -p "$root/home/$owner"
    clone=/home/$owner/zum
  fi
  git clone -q --no-hardlinks "$here" "$root$clone"
  git -C "$root$clone" checkout -q --detach "$head"
  [ "$owner" = root ] || chown -R 1000:1000 "$root/home/$owner"
}

drop_root() {
  [ "$keep" -eq 1 ] || rm -rf --one-file-system "$1"
}

# What configuring with the tests on must name when only some of the test packages are there.
expected_missing='expected=""
  for p in libgtest-dev libboost-dev python3 ncompress tmux dosbox dosfstools imagemagick strace \
           libunicorn-dev python3-capstone; do
    dpkg-query -W -f="\${Status}" $p 2>/dev/null | grep -q "install ok installed" ||
      expected="$expected $p"
  done
  out=$(cmake --preset release -DZUM_TESTS=ON 2>&1) && { echo "configured with packages missing"; exit 1; }
  echo "$out"
  echo "$out" | grep -qx "   These Debian packages are missing:$expected" ||
    { echo "expected the message to name:$expected"; exit 1; }'

for scenario in "${scenarios[@]}"; do
  echo "== $scenario"
  case $scenario in
    root)
      make_root root root
      if [ "$parts" != test ]; then step "run-main.sh as root" "$root" root scripts/run-main.sh || true; fi
      if [ "$parts" != run-main ]; then step "test.sh as root" "$root" root scripts/test.sh || true; fi
      ;;
    user)
      make_root user zum
      what="test"
      [ "$parts" = run-main ] && what=build
      if step "deps.sh $what as root" "$root" root "scripts/deps.sh $what"; then
        if [ "$parts" != test ]; then step "run-main.sh as a user" "$root" zum scripts/run-main.sh || true; fi
        if [ "$parts" != run-main ]; then step "test.sh as a user" "$root" zum scripts/test.sh || true; fi
      fi
      ;;
    gtest)
      make_root gtest root
      if step "apt-get install libgtest-dev" "$root" root \
        "apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends libgtest-dev"; then
        step "run-main.sh as root, with libgtest-dev" "$root" root scripts/run-main.sh &&
          step "the tests' missing packages named at once" "$root" root "$expected_missing" || true
      fi
      ;;
  esac
  drop_root "$root"
done

if [ $failures -gt 0 ]; then
  echo "fresh-machine: $failures step(s) failed"
  exit 1
fi
echo "fresh-machine: every step passed"
