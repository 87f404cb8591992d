#!/usr/bin/env bash
# Runs a command with a time-stamping service of its own (tsa.py) on 127.0.0.1: the command
# finds its address in CONTROLS_SIGN_TIMESTAMP_URL and the CA that vouches for its time stamps
# in CONTROLS_SIGN_TSA_CAFILE. The service is stopped when the command ends.
# usage: with_tsa.sh WORK COMMAND [ARG...]
set -u
work=$1
shift
mkdir -p "$work"
exec 3< <(exec python3 "$(dirname "$0")/tsa.py" "$work" 2>>"$work/tsa.log")
tsa_pid=$!
trap 'kill "$tsa_pid" 2>/dev/null' EXIT
# The service prints its port once it listens (a generous limit in case the machine is loaded).
read -r -t 120 word port <&3 && [ "$word" = port ] ||
  { echo "FAIL: the time-stamping service did not start"; cat "$work/tsa.log"; exit 1; }
export CONTROLS_SIGN_TIMESTAMP_URL=http://127.0.0.1:$port/ CONTROLS_SIGN_TSA_CAFILE=$work/tsa-ca.crt
"$@"
