#!/usr/bin/env bash
# Installs everything the project needs on a fresh Debian machine; quick when all is there.
set -euo pipefail

packages=(
  g++ cmake make pkg-config python3
  libopenblas-serial-dev
  openmpi-bin libopenmpi-dev
  libdsfmt-dev
  libgtest-dev libgmock-dev googletest
  libbenchmark-dev
  clang libclang-rt-14-dev llvm-14
  valgrind
)

# One query for all packages; unknown names are simply not listed as installed.
installed=$(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "${packages[@]}" 2>/dev/null | awk '$2 == "ii" { print $1 }' || true)
missing=()
for p in "${packages[@]}"; do
  grep -qxF "$p" <<<"$installed" || missing+=("$p")
done
((${#missing[@]})) || exit 0

SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

# Another apt or dpkg may be running (an unattended upgrade, a second setup).
# DPkg::Lock::Timeout makes apt-get wait up to ten minutes for the dpkg locks
# instead of failing at once; apt-get update does not apply it to the lock of
# the package lists, so a refusal for that lock is retried until the same deadline.
wait_seconds=600
apt_get() {
  local deadline=$((SECONDS + wait_seconds)) errors said=0
  errors=$(mktemp)
  while ! $SUDO apt-get -o DPkg::Lock::Timeout="$wait_seconds" "$@" 2>"$errors"; do
    if ! grep -q 'Could not get lock' "$errors" || ((SECONDS >= deadline)); then
      cat "$errors" >&2
      rm -f "$errors"
      return 1
    fi
    ((said)) || echo "setup: another package manager is running; waiting for it to finish" >&2
    said=1
    sleep 5
  done
  cat "$errors" >&2
  rm -f "$errors"
}

echo "setup: installing ${missing[*]}"
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
