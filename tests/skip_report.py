#!/usr/bin/env python3
"""What a ctest run skipped, and why: one line per test (or per parameterised
test whose cases share a reason), read from the run's LastTest.log. The reason
is what the test said when it skipped: gtest's line after "Skipped", or a
script's last line of output; a test that ran but left a check out under an
emulator ("skipped under emulation: ...") is named "(in part)".

    skip_report.py LOG [LABEL]
"""
import re
import sys


def skipped(log):
    found = []
    for block in re.split(r"^\d+/\d+ Testing: ", log, flags=re.M)[1:]:
        name = block.split("\n", 1)[0].strip()
        output, _, tail = block.partition("<end of output>")
        if not re.search(r"^(Skip regular expression found|Skip return code)", tail, re.M):
            # A test that ran may still leave one check out under an
            # emulator, saying so on a line of its own.
            for part in re.findall(r"skipped under emulation: (.*)", output):
                found.append((name + " (in part)", part.strip()))
            continue
        m = re.search(r": Skipped\n(.+)\n", output)
        if m:
            reason = m.group(1).strip()
        else:
            lines = [l.strip() for l in output.splitlines() if l.strip() and not l.startswith("---")]
            reason = lines[-1] if lines else "no reason given"
        found.append((name, reason))
    return found


def main():
    log = open(sys.argv[1], errors="replace").read()
    label = sys.argv[2] + ": " if len(sys.argv) > 2 else ""
    groups = {}
    for name, reason in skipped(log):
        group = name if name.endswith(" (in part)") else re.sub(r"/[^/.]+$", "/*", name)
        groups.setdefault((group, reason), []).append(name)
    for (group, reason), names in sorted(groups.items()):
        shown = names[0] if len(names) == 1 else f"{group} ({len(names)} cases)"
        print(f"{label}{shown}: {reason}")


main()
