#!/usr/bin/env bash
# The tool's PID is the VM's: SIGINT and SIGTERM sent to it while it waits on
# stdin end it with the shell's 130 and 143, and no process of it is left.
#
#   cli_signals_test.sh TOOL
# shellcheck source=tests/cli/cli_lib.sh
source "$(dirname "$0")/cli_lib.sh" "$1"

for signal in INT TERM; do
  last="veilsmith hex, waiting on stdin, sent SIG$signal"
  # A word only this run's processes carry on their command line.
  mark=veilsmith.cli.signals=$work/$signal
  rc=0
  VEILSMITH_JAVA_OPTS="${VEILSMITH_JAVA_OPTS:-} -D$mark" python3 - "$TOOL" "$signal" "$mark" \
    >"$work/out" 2>"$work/err" <<'PY' || rc=$?
import os, signal, subprocess, sys, time

tool, name, mark = sys.argv[1:]
sig = getattr(signal, "SIG" + name)

def default_signals():
    # A shell without job control starts background commands with SIGINT
    # ignored, which the VM would keep; a user's ^C does not come that way.
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    signal.signal(signal.SIGTERM, signal.SIG_DFL)

def ours():
    """PIDs of processes whose command line carries the mark."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if b"-D" + mark.encode() in f.read().split(b"\0"):
                    found.append(int(pid))
        except OSError:
            pass
    return found

def handles_signals(pid):
    """Whether pid is a VM far enough on to have its signal thread."""
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/comm") as f:
                if f.read().startswith("Signal Dispatch"):
                    return True
    except OSError:
        pass
    return False

def check():
    stdin_r, stdin_w = os.pipe()  # never written: hex waits for the end of stdin
    tool_run = subprocess.Popen([tool, "hex"], stdin=stdin_r, preexec_fn=default_signals)
    os.close(stdin_r)
    # Waited for, not timed: the VM is ready when it has a thread for signals.
    vm = []
    while tool_run.poll() is None and not vm:
        vm = [pid for pid in ours() if handles_signals(pid)]
        time.sleep(0.05)
    if tool_run.poll() is not None:
        return f"FAIL: the tool ended before the signal, with {tool_run.returncode}"
    if vm != [tool_run.pid]:
        return f"FAIL: the VM is PID {vm}, the tool PID {tool_run.pid}"
    os.kill(tool_run.pid, sig)
    code = tool_run.wait()
    os.close(stdin_w)
    # Ended by the signal itself, the shell would show the same 128 + N.
    code = 128 - code if code < 0 else code
    if code != 128 + sig:
        return f"FAIL: exit code {code}, wanted {128 + sig}"
    left = ours()
    if left:
        return f"FAIL: processes left behind: {left}"
    return None

try:
    failure = check()
finally:
    # A failed run's VM would wait on its stdin for ever.
    for pid in ours():
        os.kill(pid, signal.SIGKILL)
sys.exit(failure)
PY
  expect_rc 0
  [[ ! -s $work/err ]] || fail "$(cat "$work/err")"
done
finish
