#!/bin/sh
# The account the SSH tests sign in as, made once per test run by a CTest setup
# fixture so that tests running in parallel share it:
#   ssh-test-user.sh setup DIR USER    the account (made when missing), a fresh client
#                                      key pair in DIR, a fresh random password in
#                                      DIR/password
#   ssh-test-user.sh cleanup DIR USER  locks the account again, drops the password
# Without root it does nothing, and the tests that need the account skip.
set -eu
action=$1
dir=$2
user=$3

if [ "$(id -u)" -ne 0 ]; then
    echo "not root: the SSH test account is not set up; the tests that need it skip"
    exit 0
fi

case $action in
setup)
    id -u "$user" >/dev/null 2>&1 || useradd -m -s /bin/sh "$user"
    rm -rf "$dir"
    mkdir -p "$dir"
    chmod 0700 "$dir"
    ssh-keygen -q -t ed25519 -N '' -C "$user" -f "$dir/id_ed25519"
    password=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
    # On standard input, so the password is on no command line; chpasswd replaces
    # the locked hash and so unlocks the account.
    printf '%s:%s\n' "$user" "$password" | chpasswd
    (umask 077 && printf '%s' "$password" >"$dir/password")
    echo "$user" >"$dir/user"
    ;;
cleanup)
    usermod -L "$user" 2>/dev/null || true
    rm -f "$dir/password"
    ;;
*)
    echo "usage: $0 setup|cleanup DIR USER" >&2
    exit 2
    ;;
esac
