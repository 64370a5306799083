#!/usr/bin/env bash
# Tests what scripts/install-deps.sh decides (whether it installs, through sudo or not, or stops
# with a message) without installing anything: it runs with a PATH holding only fake dpkg-query,
# id, sudo and apt-get, which report what the case says and log how they were called.
set -euo pipefail

script="$(cd "$(dirname "$0")/../.." && pwd)/scripts/install-deps.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# fake PATH: writes standard input to PATH as a program. Only the fakes are made executable: chmod
# follows a link, so on the links to the real tools it would try to change files in /usr/bin,
# which an ordinary user may not.
fake() {
  cat >"$1"
  chmod +x "$1"
}

# make_fakes DIR WITH_SUDO: fills DIR with the fakes; sudo only when WITH_SUDO is "yes".
make_fakes() {
  local dir=$1 with_sudo=$2 tool
  mkdir -p "$dir"
  # The real tools the script and the fakes use.
  for tool in grep env cat; do ln -s "$(command -v "$tool")" "$dir/$tool"; done
  fake "$dir/dpkg-query" <<'FAKE'
#!/bin/bash
# Reports every package installed except those in FAKE_MISSING.
package=${!#}
for missing in $FAKE_MISSING; do
  if [ "$missing" = "$package" ]; then echo -n "unknown ok not-installed"; exit 1; fi
done
echo -n "install ok installed"
FAKE
  fake "$dir/id" <<'FAKE'
#!/bin/bash
[ "$1" = "-u" ] && echo "$FAKE_UID"
FAKE
  fake "$dir/apt-get" <<'FAKE'
#!/bin/bash
echo "apt-get $* (DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-})" >>"$FAKE_CALLS"
FAKE
  if [ "$with_sudo" = yes ]; then
    fake "$dir/sudo" <<'FAKE'
#!/bin/bash
echo "sudo $1 $2" >>"$FAKE_CALLS"
exec env -u DEBIAN_FRONTEND "$@"
FAKE
  fi
}

# check NAME UID SUDO MISSING STATUS OUTPUT CALLS: runs the script as user UID, with sudo present
# when SUDO is "yes" and the packages MISSING not installed, and expects the exit status STATUS,
# the output (stdout and stderr) OUTPUT and the fakes' log CALLS.
check() {
  local name=$1 uid=$2 with_sudo=$3 missing=$4 status=$5 output=$6 calls=$7
  local dir="$work/$name" got_status=0 got_output got_calls
  make_fakes "$dir/bin" "$with_sudo"
  : >"$dir/calls"
  got_output=$(PATH="$dir/bin" FAKE_UID=$uid FAKE_MISSING=$missing FAKE_CALLS="$dir/calls" \
    "$BASH" "$script" 2>&1) || got_status=$?
  got_calls=$(cat "$dir/calls")
  if [ "$got_status" != "$status" ] || [ "$got_output" != "$output" ] ||
    [ "$got_calls" != "$calls" ]; then
    echo "FAIL: $name"
    echo "  status $got_status, expected $status"
    echo "  output:"; echo "$got_output" | sed 's/^/    /'
    echo "  expected output:"; echo "$output" | sed 's/^/    /'
    echo "  calls:"; echo "$got_calls" | sed 's/^/    /'
    echo "  expected calls:"; echo "$calls" | sed 's/^/    /'
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
}

installed="All build dependencies are installed."
no_sudo="Installing the missing packages (cmake clang-format) needs root, and sudo is not installed.
Run this script as root, for example:  su -c 'bash $script'
then run the rest as yourself."
as_root="Installing: cmake clang-format"
as_user="Installing as root through sudo, which may ask for your password.
$as_root"
apt="apt-get update -q (DEBIAN_FRONTEND=noninteractive)
apt-get install -y -q --no-install-recommends cmake clang-format (DEBIAN_FRONTEND=noninteractive)"
sudo_apt="sudo env DEBIAN_FRONTEND=noninteractive
apt-get update -q (DEBIAN_FRONTEND=noninteractive)
sudo env DEBIAN_FRONTEND=noninteractive
apt-get install -y -q --no-install-recommends cmake clang-format (DEBIAN_FRONTEND=noninteractive)"

#     name                               uid  sudo missing               status output     calls
check root-with-everything-installed     0    no   ""                    0      "$installed" ""
check user-with-everything-installed     1000 no   ""                    0      "$installed" ""
check root-installs-directly             0    yes  "cmake clang-format"  0      "$as_root" "$apt"
check user-installs-through-sudo         1000 yes  "cmake clang-format"  0      "$as_user" "$sudo_apt"
check user-without-sudo-stops-first      1000 no   "cmake clang-format"  1      "$no_sudo" ""

if [ "$failures" -ne 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
