# Sourced by ./test, scripts/bench, scripts/fuzz and the bench/*.sh scripts: whatever a run makes
# or starts is undone when it ends, also when it fails or is interrupted.
#
#   at_exit CMD [ARGS...]       runs CMD on exit, the last one registered first
#   scratch_tmpdir NAME [PARENT]
#                               exports TMPDIR as a fresh folder NAME-XXXXXX in PARENT (default
#                               <repo>/build); on exit every process still referring to it is
#                               named on one line each, stopped, and the run fails; then the
#                               folder is removed
#   scratch_dir VAR NAME        sets VAR to a fresh folder NAME-XXXXXX in $TMPDIR, removed on exit
#   use_pulse                   exports the address of the private PulseAudio of scripts/pulse:
#                               one already running is used and left running, one started here
#                               is stopped on exit
#   left_running DIR            prints "pid command line" of each process (not this shell nor its
#                               callers) whose command line, working folder or environment
#                               names DIR
# This file installs the EXIT, INT, TERM and HUP traps; a script that sources it uses at_exit
# instead of its own trap.

_ce_repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
_ce_name=$(basename "$0")
_ce_exit_commands=()

at_exit() {
  _ce_exit_commands+=("$(printf '%q ' "$@")")
}

_ce_run_exit_commands() {
  local status=$? i
  trap - EXIT
  for ((i = ${#_ce_exit_commands[@]} - 1; i >= 0; i--)); do
    if ! eval "${_ce_exit_commands[i]}"; then
      [ "$status" != 0 ] || status=1
    fi
  done
  exit "$status"
}
trap _ce_run_exit_commands EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

left_running() {
  python3 - "$1" <<'EOF'
import os
import sys

folder = os.path.realpath(sys.argv[1]).encode()
# This scan and the shells that asked for it carry the folder in their environment too.
mine, pid = set(), os.getpid()
while pid > 1:
    mine.add(pid)
    with open(f"/proc/{pid}/stat") as f:
        pid = int(f.read().rsplit(")", 1)[1].split()[1])
parents, commands, found = {}, {}, set()
for name in os.listdir("/proc"):
    if not name.isdigit() or int(name) in mine:
        continue
    pid = int(name)
    try:
        with open(f"/proc/{pid}/stat") as f:
            parents[pid] = int(f.read().rsplit(")", 1)[1].split()[1])
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            cmdline = f.read()
        cwd = os.readlink(f"/proc/{pid}/cwd").encode()
        with open(f"/proc/{pid}/environ", "rb") as f:
            environ = f.read()
    except OSError:
        continue  # ended meanwhile, or not ours to read
    if not cmdline:
        continue  # a zombie: its parent, if it is ours, is listed
    commands[pid] = cmdline.replace(b"\0", b" ").decode(errors="replace").strip()
    if (folder in cmdline or folder in environ or cwd == folder
            or cwd.startswith(folder + b"/")):
        found.add(pid)
# Their children too (nginx's workers name neither the folder nor keep the environment).
grown = True
while grown:
    more = {pid for pid, parent in parents.items() if parent in found and pid in commands}
    grown = not more <= found
    found |= more
for pid in sorted(found):
    print(pid, commands[pid][:200])
EOF
}

_ce_end_scratch() {
  local dir=$1 left pid line _ status=0
  # A server stopped a moment ago may still be on its way out.
  for _ in $(seq 20); do
    left=$(left_running "$dir")
    [ -n "$left" ] || break
    sleep 0.1
  done
  if [ -n "$left" ]; then
    status=1
    while read -r pid line; do
      echo "$_ce_name: left running by what ran here, now stopped: pid $pid: $line" >&2
      kill -TERM "$pid" 2>/dev/null || true
    done <<<"$left"
    sleep 1
    while read -r pid _; do
      kill -KILL "$pid" 2>/dev/null || true
    done <<<"$(left_running "$dir")"
  fi
  if ! rm -rf "$dir"; then
    echo "$_ce_name: could not remove $dir" >&2
    status=1
  fi
  return "$status"
}

scratch_tmpdir() {
  local parent=${2:-$_ce_repo/build} dir
  mkdir -p "$parent"
  dir=$(mktemp -d "$parent/$1-XXXXXX")
  at_exit _ce_end_scratch "$dir"
  export TMPDIR=$dir
}

scratch_dir() {
  local dir
  dir=$(mktemp -d "${TMPDIR:-/tmp}/$2-XXXXXX")
  at_exit rm -rf "$dir"
  printf -v "$1" '%s' "$dir"
}

_ce_stop_pulse() {
  "$_ce_repo/scripts/pulse" stop 2>/dev/null
}

use_pulse() {
  if ! "$_ce_repo/scripts/pulse" status >/dev/null; then
    at_exit _ce_stop_pulse
  fi
  eval "$("$_ce_repo/scripts/pulse" start)"
}
