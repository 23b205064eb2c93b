#!/usr/bin/env bash
# remote-transfers.sh [SIZE-MiB] - `vorel-bench sftp-transfer` and `s3-transfer` on
# loopback: an sshd of its own on a free 127.0.0.1 port (root only: it serves the
# current user, signing in with a fresh key held by an agent of its own) and the S3
# test server, both started here and stopped when the script ends. The file is SIZE
# MiB of random bytes (1024 unless told), made once under ${TMPDIR:-/tmp}.
set -euo pipefail

SIZE=${1:-1024}
BENCH=${VOREL_BENCH:-$(dirname "$0")/../build-test/bench/vorel-bench}
[[ -x $BENCH ]] || { echo "remote-transfers.sh: no vorel-bench at $BENCH (set VOREL_BENCH)" >&2; exit 2; }
[[ $(id -u) -eq 0 ]] || { echo "remote-transfers.sh: the sshd needs root" >&2; exit 2; }

FILE=${TMPDIR:-/tmp}/vorel-bench-transfer-$SIZE.bin
if [[ ! -f $FILE ]]; then
    head -c $((SIZE * 1048576)) /dev/urandom > "$FILE.part" && mv "$FILE.part" "$FILE"
fi

WORK=$(mktemp -d)
PIDS=()
cleanup() {
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    [[ -n ${SSH_AGENT_PID:-} ]] && ssh-agent -k >/dev/null 2>&1 || true
    rm -rf "$WORK"
}
trap cleanup EXIT
[[ -n ${KEEP:-} ]] && trap - EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# The sshd: its own host key, the fresh client key as the only authorized one.
PORT=$(free_port)
ssh-keygen -q -t ed25519 -N '' -f "$WORK/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$WORK/client_key"
cp "$WORK/client_key.pub" "$WORK/authorized_keys"
mkdir -p /run/sshd "$WORK/home/.ssh" "$WORK/remote"
cat > "$WORK/sshd_config" <<CONFIG
ListenAddress 127.0.0.1
Port $PORT
HostKey $WORK/host_key
PidFile $WORK/sshd.pid
AuthorizedKeysFile $WORK/authorized_keys
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
# The key file lies under the temporary folder, which everyone may write.
StrictModes no
Subsystem sftp internal-sftp
CONFIG
/usr/sbin/sshd -D -f "$WORK/sshd_config" -E "$WORK/sshd.log" &
PIDS+=($!)
echo "[127.0.0.1]:$PORT $(cut -d' ' -f1-2 "$WORK/host_key.pub")" > "$WORK/home/.ssh/known_hosts"
eval "$(ssh-agent -s)" >/dev/null
ssh-add -q "$WORK/client_key"
for _ in $(seq 100); do grep -q "Server listening" "$WORK/sshd.log" 2>/dev/null && break; sleep 0.1; done

# The S3 test server, with one bucket.
S3PORT=$(free_port)
moto_server -H 127.0.0.1 -p "$S3PORT" >"$WORK/moto.log" 2>&1 &
PIDS+=($!)
export AWS_ACCESS_KEY_ID=bench AWS_SECRET_ACCESS_KEY=bench AWS_DEFAULT_REGION=us-east-1
s3() { python3 -c 'import sys, urllib.request as u; u.urlopen(u.Request(sys.argv[2], method=sys.argv[1]), timeout=5)' "$@"; }
for _ in $(seq 100); do s3 GET "http://127.0.0.1:$S3PORT/" 2>/dev/null && break; sleep 0.1; done
s3 PUT "http://127.0.0.1:$S3PORT/vorel-bench"

HOME=$WORK/home "$BENCH" sftp-transfer "$(id -un)@127.0.0.1" "$PORT" "$FILE" "$WORK/remote"
HOME=$WORK/home "$BENCH" s3-transfer "$FILE" "http://127.0.0.1:$S3PORT" vorel-bench
