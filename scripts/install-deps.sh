#!/usr/bin/env bash
# Installs the Debian packages Vorel needs that are not installed yet; with --tests,
# also those only the tests need. Idempotent: when everything is present it does
# nothing, not even apt-get update.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
lists=("$here/debian-packages.txt")
with_tests=false
if [[ ${1:-} == --tests ]]; then
    with_tests=true
    lists+=("$here/debian-test-packages.txt")
fi

missing=()
for list in "${lists[@]}"; do
    while IFS= read -r pkg; do
        pkg=${pkg%%#*}
        pkg=${pkg//[[:space:]]/}
        [[ -n $pkg ]] || continue
        # Node.js from outside Debian brings its own npm and conflicts with Debian's.
        [[ $pkg == npm ]] && command -v npm >/dev/null && continue
        # "a|b": either package serves; the first is installed only when none is there
        # (the desktop's full office suite, say, in place of the one without a display).
        satisfied=false
        IFS='|' read -r -a choices <<<"$pkg"
        for choice in "${choices[@]}"; do
            status=$(dpkg-query -W -f='${db:Status-Status}' "$choice" 2>/dev/null || true)
            [[ $status == installed ]] && satisfied=true && break
        done
        $satisfied || missing+=("${choices[0]}")
    done <"$list"
done

[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo=()
if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null || { echo "Run as root or install sudo to add: ${missing[*]}" >&2; exit 1; }
    sudo=(sudo)
fi

# The tests' own sshd listens on a loopback port of its own; the system SSH service
# that the package brings must never listen on port 22 of a machine that runs them.
installs_ssh_server=false
[[ " ${missing[*]} " == *" openssh-server "* ]] && installs_ssh_server=true
systemd_runs=false
[[ -d /run/systemd/system ]] && systemd_runs=true
if $installs_ssh_server && $systemd_runs; then
    # Masked first, so the package's own start-up finds nothing to start.
    "${sudo[@]}" systemctl mask ssh.service ssh.socket
fi

export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
# What the user has installed stays: a package that would take another's place is
# refused rather than let the package tool remove the other.
"${sudo[@]}" apt-get install -y -q --no-install-recommends --no-remove "${missing[@]}"

if $installs_ssh_server; then
    if $systemd_runs; then
        "${sudo[@]}" systemctl stop ssh.service ssh.socket || true
        "${sudo[@]}" systemctl mask ssh.service ssh.socket
    else
        "${sudo[@]}" invoke-rc.d ssh stop >/dev/null 2>&1 || true
        "${sudo[@]}" update-rc.d ssh disable >/dev/null 2>&1 || true
    fi
fi
