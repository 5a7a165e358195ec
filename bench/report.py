#!/usr/bin/env python3
"""Turns the raw output of scripts/bench.sh into results.md and ops.png.

The groups, the rows' places in the plot and every target come from bench/benchmarks.tsv, the
file the JVM benchmark reads too: the JVM targets arrive judged in each run's TSV, the C++ ones
are judged here on the C++ benchmark's medians."""

import argparse
import datetime
import glob
import json
import os
import platform
import re
import subprocess
import sys

# The JVM runs, as bench.sh names their files, with the plan's name for each and a label.
RUNS = (("jdk17", "jdk17", "JDK17"), ("jdk25", "jdk25", "JDK25"), ("jdk17-i386", "i386", "i386 JDK17"))


def read(path, default=""):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except OSError:
        return default


def run(cmd):
    try:
        return subprocess.run(cmd, capture_output=True, text=True, check=False).stdout.strip()
    except OSError:
        return ""


def load_plan(path):
    """The plot column and cluster of each (op, implementation), and the target lines."""
    plot, targets = {}, []
    for line in read(path).splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        f = line.split("\t")
        if f[0] == "row":
            column, _, cluster = f[4].partition("/")
            plot[(f[1], f[3])] = (None if column == "-" else column, cluster)
        elif f[0] == "target":
            targets.append(dict(name=f[1], form=f[2], want=f[3], where=f[4].split(","),
                                refs=[r for r in f[5:8] if r != "-"], how=f[8]))
    return dict(plot=plot, targets=targets)


def load_tsv(path):
    rows, targets, mems, info, skips = [], [], [], {}, {}
    for line in read(path).splitlines():
        f = line.split("\t")
        if f[0] == "row":
            rows.append(
                dict(group=f[1], op=f[2], size=f[3], impl=f[4], threads=int(f[5]),
                     median=float(f[6]), min=float(f[7]), max=float(f[8]),
                     cpu=float(f[10]) if len(f) > 10 and f[10] != "-" else None))
        elif f[0] == "target":
            targets.append(dict(name=f[1], ratio=f[2], want=f[3], verdict=f[4], how=f[5]))
        elif f[0] == "mem":
            mems.append(dict(native=f[1], calls=f[2], before=f[3], after=f[4], delta=f[5], verdict=f[6],
                             quarters=f[7], late=f[8]))
        elif f[0] == "info":
            info[f[1]] = f[2]
        elif f[0] == "skip":
            skips[f[1]] = f[2]
    return dict(rows=rows, targets=targets, mems=mems, info=info, skips=skips)


def load_runs(raw):
    """Each JVM run that is there, with the targets it missed measured again on their own."""
    runs = {}
    for name, _, _ in RUNS:
        p = os.path.join(raw, name + ".tsv")
        if not os.path.exists(p):
            continue
        r = load_tsv(p)
        again = {t["name"]: t for t in load_tsv(os.path.join(raw, name + "-again.tsv"))["targets"]}
        for t in r["targets"]:
            if t["verdict"] != "MISS":
                continue
            a = again.get(t["name"])
            if a is None:
                t["verdict"] = "MISS (not measured again)"
            else:
                t["ratio"] = f"{t['ratio']}, alone {a['ratio']}"
                t["verdict"] = {"PASS": "PASS alone", "MISS": "MISS, also alone"}.get(
                    a["verdict"], a["verdict"] + " alone")
        runs[name] = r
    return runs


def ops(v):
    if v >= 100:
        return f"{v:,.0f}"
    return f"{v:,.1f}"


def cpp_results(path):
    """Median real time (ns) of each C++ benchmark, its coefficient of variation, and the total
    calls per second over all threads of the threaded rows."""
    try:
        data = json.loads(read(path, "{}"))
    except json.JSONDecodeError:
        return {}, {}, {}
    medians, cvs, totals = {}, {}, {}
    for b in data.get("benchmarks", []):
        if b.get("error_occurred"):
            continue
        name = b.get("run_name", b["name"])
        unit = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
        kind = b.get("aggregate_name")
        if kind == "median" or (kind is None and name not in medians):
            medians[name] = b["real_time"] * unit
            if "items_per_second" in b:
                totals[name] = b["items_per_second"]
        elif kind == "cv":
            cvs[name] = b["real_time"]
    return medians, cvs, totals


def cpp_targets(plan, cpp, where, again=None):
    """The plan's C++ ratios on one build's medians, judged where the plan makes them targets; a
    miss is judged again on the benchmarks run again alone (again), where given."""
    medians, _, totals, instr = cpp
    out = []
    for t in plan["targets"]:
        if not t["form"].startswith("cpp-"):
            continue
        source = {"cpp-threads": totals, "cpp-instr-bridge": instr}.get(t["form"], medians)
        if any(r not in source for r in t["refs"]):
            continue
        v = [source[r] for r in t["refs"]]
        ratio = {"cpp-speed": lambda: v[1] / v[0], "cpp-time": lambda: v[0] / v[1],
                 "cpp-bridge": lambda: (v[0] - v[1]) / v[2], "cpp-instr-bridge": lambda: (v[0] - v[1]) / v[2],
                 "cpp-threads": lambda: v[0] / v[1]}[t["form"]]()
        verdict = "info"
        if t["want"] != "-" and where in t["where"]:
            want = float(t["want"][3:])
            verdict = "PASS" if (ratio >= want if t["want"].startswith(">=") else ratio <= want) else "MISS"
        line = dict(name=t["name"], ratio=f"{ratio:.3f}", want=t["want"] if verdict != "info" else "-",
                    verdict=verdict, how=t["how"])
        if verdict == "MISS" and again is not None:
            alone = next((x for x in cpp_targets(plan, again, where) if x["name"] == t["name"]), None)
            if alone is None:
                line["verdict"] = "MISS (not measured again)"
            else:
                line["ratio"] += f", alone {alone['ratio']}"
                line["verdict"] = "PASS alone" if alone["verdict"] == "PASS" else "MISS, also alone"
        out.append(line)
    return out


def instr_results(raw, name):
    """Instructions per call of each phase that the callgrind run of the C++ benchmark dumped
    (`--instructions`), by the phase's name: "instr:native ecdsaSign" and so on."""
    counts = {}
    for path in sorted(glob.glob(os.path.join(raw, f"{name}-instr.out.*"))):
        text = read(path)
        phase = re.search(r"^desc: Trigger: Client Request: (instr:.+) (\d+)$", text, re.M)
        total = re.search(r"^summary: (\d+)$", text, re.M)
        if phase and total:
            counts[phase.group(1)] = int(total.group(1)) / int(phase.group(2))
    return counts


def cpp_run(raw, name):
    """One build's C++ results: medians, coefficients of variation, threaded totals (cpp_results)
    and the instruction counts per call (instr_results)."""
    return cpp_results(os.path.join(raw, f"{name}.json")) + (instr_results(raw, name),)


def missed_cpp_filter(plan, json_path, where):
    """A --benchmark_filter for the benchmarks of the C++ targets missed in a run, or nothing."""
    names = set()
    for t in cpp_targets(plan, cpp_results(json_path) + ({},), where):
        if t["verdict"] == "MISS":
            names.update(next(x["refs"] for x in plan["targets"] if x["name"] == t["name"]))
    # The threaded rows are named by their runs; their benchmark is what the filter takes. The
    # instruction counts are exact: they are not run again.
    names = {n.split("/real_time")[0] for n in names if not n.startswith("instr:")}
    return "|".join(sorted("^" + re.escape(n) + "(/|$)" for n in names))


# ------------------------------------------------------------------ sections

def section_intro(w, smoke):
    w("# Benchmarks")
    w("")
    if smoke:
        w("**Smoke run: a few milliseconds per row, the figures mean nothing.**")
        w("")
    w("Written by `scripts/bench.sh` (full run: `scripts/bench.sh`; a few seconds: `scripts/bench.sh --smoke`)")
    w("from the groups and targets of `bench/benchmarks.tsv`. Every ratio is taken inside one process, from")
    w("rows that were warmed together and then measured in interleaved rounds (7 rounds of 150 ms after")
    w("400 ms of warm-up in the JVM, each round starting one row further on; the groups timed call by")
    w("call in turns run 21 rounds, each pass calling their rows in a new shuffled order; 5 randomly")
    w("interleaved repetitions in C++). Figures are medians; the spread is the lowest and highest round.")
    w("The `time` and `bridge` ratios are the median of the rounds' ratios (all their rows ran in each round). A")
    w("target missed in a run has its groups measured again, alone in a VM of their own, and its line")
    w("says so: \"PASS alone\" or \"MISS, also alone\", with both figures.")
    w("")


def section_machine(w, runs, raw, root):
    w("## Machine")
    w("")
    model = re.search(r"Model name:\s*(.+)", run(["lscpu"]))
    osname = re.search(r'PRETTY_NAME="([^"]+)"', read("/etc/os-release"))
    # When the run ended, so that a report written again from the same raw files says so.
    ended = os.path.join(raw, "load_after.txt")
    when = datetime.datetime.fromtimestamp(os.path.getmtime(ended)) if os.path.exists(ended) \
        else datetime.datetime.now()
    w(f"- Date: {when.strftime('%Y-%m-%d %H:%M %Z').strip()}")
    w(f"- CPU: {model.group(1).strip() if model else platform.processor()}, {run(['nproc'])} cores available")
    w(f"- OS: {osname.group(1) if osname else platform.system()}, kernel {platform.release()}")
    for name, r in runs.items():
        ver = read(os.path.join(raw, name + ".version")).splitlines()
        w(f"- {name.upper()}: {r['info'].get('vm', '')} {r['info'].get('jdk', '')}"
          + (f" ({ver[1].strip()})" if len(ver) > 1 else ""))
    w(f"- Bouncy Castle: {runs['jdk17']['info'].get('bc', '?')}; {run(['openssl', 'version'])}")
    tree = read(os.path.join(raw, "tree.txt")).splitlines()
    if len(tree) < 2:
        tree = [run(["git", "-C", root, "rev-parse", "--short", "HEAD"]),
                run(["git", "-C", root, "log", "-1", "--format=%h %s", "--", "crypto_openssl"])]
    dirty = sorted({line.split()[-1].split("/")[0] for line in tree[2:] if line.strip()})
    w(f"- Tree when built: {tree[0]}; crypto library at `{tree[1]}`")
    w(f"- Product sources: {'uncommitted changes present in ' + ', '.join(dirty) if dirty else 'as committed'}")
    for label, f in (("Load before", "load_before.txt"), ("Load when the 32-bit part began", "load_i386.txt"),
                     ("Load after", "load_after.txt")):
        if os.path.exists(os.path.join(raw, f)):
            w(f"- {label}: `{read(os.path.join(raw, f)).strip()}`")
    w("")
    w("The machine is shared: other people's builds and tests ran at the same time (see the load")
    w("averages), so absolute figures wobble and the thread rows are the most affected. Ratios are")
    w("steadier, since their rows were measured in alternation.")
    w("")


def target_table(w, lines):
    """Targets as (name, ratio, want, verdict, how) dicts, under one header."""
    w("| Target | Measured | Wanted | Verdict | How |")
    w("|---|---:|---:|---|---|")
    for t in lines:
        w(f"| {t['name']} | {t['ratio']} | {t['want']} | {t['verdict']} | {t['how']} |")
    w("")


def judged(run, label):
    """The run's targets (judged or not run), labelled with the run."""
    return [dict(t, name=f"{t['name']} [{label}]") for t in run["targets"] if t["verdict"] != "info"]


def section_targets(w, runs, plan, cpp, cpp_again):
    w("## Targets")
    w("")
    lines = []
    for name, _, label in RUNS[:2]:
        if name in runs:
            lines += judged(runs[name], label)
    lines += [t for t in cpp_targets(plan, cpp, "cpp", cpp_again) if t["verdict"] != "info"]
    target_table(w, lines)
    if "jdk17-i386" in runs:
        w("The 32-bit x86 targets (i386 VM, `-m32` build) are in [their own section](#32-bit-x86).")
        w("")


def section_notes(w):
    w("Notes on the comparisons:")
    w("")
    w("- The fair peer for `ecdsaSignNative` and `dsaVerifyNative` is the *decode every call* form")
    w("  (`KeyFactory.generatePrivate`/`generatePublic` from the same bytes, then `Signature`), since")
    w("  the native decodes its key bytes on every call; the *key reused* form is shown beside it.")
    w("  The peers' `KeyFactory` and `Signature` objects are made once and reused, which favours them.")
    w("- JNI floors: benchmark-only natives (`bench/floor/floors.h`) that do what any native of this")
    w("  design must do around its library call and nothing else: the same checked JNI calls through")
    w("  `jni_support` (each with its `ExceptionCheck`s), copies made and released by the one call")
    w("  (key copies wiped), and a result of the real one's shape (a 72-byte signature array, the")
    w("  verdict slot, a key-type name, a text of all '0', a byte array of half the text).")
    w("- Bridge (the `bridge/...` groups): what the native adds to the library's own work on the same")
    w("  bytes, (native time - library time) / floor time, where the library's time is that of a")
    w("  benchmark-only native making the same library calls on copies taken once (one call per JNI")
    w("  trip, nothing to copy). The three are timed call by call in turns, microseconds apart, with an")
    w("  empty call beside them for the clock's own cost. The median of the rounds' ratios comes with")
    w("  its 95% interval (order statistics of the rounds: the 6th and 16th of 21); where that interval")
    w("  holds the line (the library's time varying by about a floor from round to round), the verdict")
    w("  is *unresolved*: the run can tell neither a pass nor a miss.")
    w("- Floor in place (`bridge-in-place`, signing and verifying): the floor's calls made around the")
    w("  same direct library call, in one JNI trip, less the library's time. After tens or hundreds of")
    w("  microseconds of library work, the floor's calls cost more than they do back to back in the")
    w("  floor timed alone, and no native can make them elsewhere.")
    w("- Bridges in instructions (signing and verifying): the same three calls on the fake JNIEnv,")
    w("  counted under callgrind (`veilsmith_cpp_bench --instructions 100`), instructions per call.")
    w("  For these two natives a floor is a fraction of a percent of the call, which the wall clock")
    w("  does not resolve from one VM to the next; their targets are these counts, and the VM's")
    w("  figures (in place and alone) are given for reference.")
    w("- Through `java.security.Signature` (the VeilSmith provider): the *initialised once* rows init")
    w("  a `Signature` with a key object once and then sign or verify one message per call; the")
    w("  *every call* rows init it each time, so the provider checks the key's encoding each time.")
    w("  The *handed over* rows ask for the `Signature` by the provider's name and init it for the")
    w("  half it hands to the JDK's provider (ECDSA verification to SunEC, DSA signing to SUN).")
    w("- TLS: `TlsHandshakeBench`, a JSSE `SSLServerSocket` with an ECDSA P-256 certificate and two")
    w("  client threads in the same VM, every handshake full; the server thread's CPU time per")
    w("  handshake, rounds of VeilSmith first and of the default providers alternating.")
    w("- Keys: a P-256 key made by SunEC at the start of each run; the DSA 2048/256 key pair of")
    w("  `bench/data`, the one the C++ benchmark uses.")
    w("")


def ops_table(w, main, main_label, beside=None, beside_label=""):
    """Single-thread ops/s of every row of main, with the same row of beside next to it."""
    w(f"| Operation | Size | Implementation | {main_label} ops/s | spread | "
      + (f"{beside_label} ops/s | spread |" if beside else ""))
    w("|---|---|---|---:|---|" + ("---:|---|" if beside else ""))
    other = {(x["group"], x["impl"], x["threads"]): x for x in (beside or {}).get("rows", [])}
    for x in main["rows"]:
        if x["op"].startswith("threads/"):
            continue
        cell = f"| {x['op']} | {x['size']} | {x['impl']} | {ops(x['median'])} | {ops(x['min'])} .. {ops(x['max'])} |"
        if beside:
            y = other.get((x["group"], x["impl"], x["threads"]))
            cell += f" {ops(y['median'])} | {ops(y['min'])} .. {ops(y['max'])} |" if y else " - | - |"
        w(cell)
    for group, why in main["skips"].items():
        w(f"| {group} | | left out: {why} | - | - |" + (" - | - |" if beside else ""))
    w("")


def threads_table(w, main, main_label, beside=None, beside_label=""):
    w(f"| Native | Threads | {main_label} ops/s | spread | CPU us/call | "
      + (f"{beside_label} ops/s | CPU us/call |" if beside else ""))
    w("|---|---:|---:|---|---:|" + ("---:|---:|" if beside else ""))
    other = {(x["group"], x["impl"], x["threads"]): x for x in (beside or {}).get("rows", [])}

    def cpu(r):
        return "-" if r.get("cpu") is None else f"{r['cpu'] / 1e3:.1f}"

    for x in main["rows"]:
        if not x["op"].startswith("threads/"):
            continue
        cell = (f"| {x['impl']} | {x['threads']} | {ops(x['median'])} | {ops(x['min'])} .. "
                f"{ops(x['max'])} | {cpu(x)} |")
        if beside:
            y = other.get((x["group"], x["impl"], x["threads"]))
            cell += f" {ops(y['median'])} | {cpu(y)} |" if y else " - | - |"
        w(cell)
    w("")


def memory_table(w, run):
    w("| Native | Calls | RSS before KiB | after 1/4, 2/4, 3/4 | RSS after KiB | Delta KiB | Last 3/4 KiB | Verdict |")
    w("|---|---:|---:|---|---:|---:|---:|---|")
    for m in run["mems"]:
        w(f"| {m['native']} | {m['calls']} | {m['before']} | {m['quarters']} | {m['after']} | {m['delta']} "
          f"| {m['late']} | {m['verdict']} |")
    w("")


def info_table(w, lines):
    w("| Ratio | Value | Meaning |")
    w("|---|---:|---|")
    for name, ratio, how in lines:
        w(f"| {name} | {ratio} | {how} |")
    w("")


def infos(run, label):
    return [(f"{t['name']} [{label}]", t["ratio"], t["how"]) for t in run["targets"] if t["verdict"] == "info"]


def cpp_table(w, cpp):
    medians, cvs, totals, _ = cpp
    w("| Benchmark | ns/call | ops/s | CV |")
    w("|---|---:|---:|---:|")
    for name, ns in sorted(medians.items()):
        cv = cvs.get(name)
        total = totals.get(name, 1e9 / ns)
        w(f"| {name} | {ns:,.0f} | {ops(total)} | {'' if cv is None else f'{100 * cv:.1f}%'} |")
    w("")


def section_runs(w, runs, plan, cpp):
    """The 64-bit VMs: ops/s, threads, memory, the ratios without a target."""
    w("## Operations per second (single thread)")
    w("")
    ops_table(w, runs["jdk17"], "JDK 17", runs.get("jdk25"), "JDK 25")
    w("## Threads (total ops/s over all Java threads, 32 B)")
    w("")
    w("CPU us/call is the CPU time of the benchmark's threads per call (ThreadMXBean): when it stays")
    w("flat as threads are added, the natives do not contend, and a total that does not grow means")
    w("there were no free cores to run on.")
    w("")
    threads_table(w, runs["jdk17"], "JDK 17", runs.get("jdk25"), "JDK 25")
    w("## Resident size over repeated calls (JDK 17, 8 threads)")
    w("")
    w("RSS read before the calls and after each quarter; the verdict is on the growth over the last")
    w("three quarters (a leak grows at every quarter, the VM's own noise is a step).")
    w("")
    memory_table(w, runs["jdk17"])
    w("## Other ratios (JDK 17 unless said)")
    w("")
    lines = []
    for name, _, label in RUNS[:2]:
        if name in runs:
            lines += infos(runs[name], label)
    lines += [(t["name"], t["ratio"], t["how"]) for t in cpp_targets(plan, cpp, "cpp") if t["verdict"] == "info"]
    info_table(w, lines)


def section_32bit(w, run, run64, plan, cpp, cpp_again, raw, root):
    """The target ABI: the -m32 build, its JVM side in the i386 VM, beside the x86-64 figures."""
    w("## 32-bit x86")
    w("")
    w("The same programs built `-m32` (the `bench-m32` preset: Release, Debian's i386 OpenSSL, Google")
    w("Benchmark and JDK 17), the JVM side run in the i386 VM")
    w(f"(`{run['info'].get('vm', '')} {run['info'].get('jdk', '')}`) with the same flags and rounds as")
    w("the 64-bit one. Every ratio is again taken inside one 32-bit process; the 64-bit figures beside")
    w("them are for scale only.")
    w("")
    w("### Targets (32-bit)")
    w("")
    target_table(w, judged(run, "i386 JDK17") + [t for t in cpp_targets(plan, cpp, "cpp-m32", cpp_again)
                                                 if t["verdict"] != "info"])
    w("### Operations per second (single thread, i386 VM)")
    w("")
    ops_table(w, run, "i386 JDK 17", run64, "x86-64 JDK 17")
    w("### Threads (i386 VM, total ops/s over all Java threads, 32 B)")
    w("")
    threads_table(w, run, "i386 JDK 17", run64, "x86-64 JDK 17")
    w("### Resident size over repeated calls (i386 VM, 8 threads)")
    w("")
    memory_table(w, run)
    w("### Other ratios (i386 VM)")
    w("")
    info_table(w, infos(run, "i386 JDK17") + [(t["name"], t["ratio"], t["how"])
                                              for t in cpp_targets(plan, cpp, "cpp-m32") if t["verdict"] == "info"])
    w("### C++ -m32 (Google Benchmark): median time per call")
    w("")
    cpp_table(w, cpp)
    section_where(w, "### Where the time goes (32-bit)", read(os.path.join(root, "bench", "profile_notes_i386.md")),
                  perf_texts(raw, "perfjvm32_"), [],
                  "The hex natives at 1 MiB in the i386 VM, one row per run, `perf record`, self time by\n"
                  "shared object and symbol, kernel included (>= 1.5%; JIT-compiled Java frames left out;\n"
                  "Debian's i386 libc has no symbols, so its functions show as addresses):")


def section_cpp(w, cpp):
    w("## C++ (Google Benchmark): median time per call")
    w("")
    w("`lib` calls the crypto library directly (key decoded from its bytes every iteration), `native`")
    w("runs the JNI entry point on the fake JNIEnv (which records every call; emptied untimed every 256")
    w("calls), `floor` the JNI floor of `bench/floor/floors.h` on the same fake, `openssl` is EVP with")
    w("the key decoded once.")
    w("")
    w("Threaded rows (`threads:N`): wall time per call of one thread; ops/s is the total over all threads.")
    w("")
    cpp_table(w, cpp)


def callgrind_top(text, limit=14):
    """The heaviest named functions below the benchmark's own, as "percent  function [object]"."""
    out = []
    started = False
    for line in text.splitlines():
        if "file:function" in line:
            started = True
            continue
        if not started:
            continue
        m = re.match(r"\s*([\d,]+) \(\s*([\d.]+)%\)\s+(\S+?):(.+?) \[(.+)\]\s*$", line)
        if not m:
            continue
        func, obj = m.group(4), os.path.basename(m.group(5))
        if func.startswith("0x") or "below main" in func or obj.startswith("libbenchmark") \
                or func.startswith("main") or "libc_start" in func or obj.startswith("ld-linux"):
            continue
        func = re.sub(r"\(.*", "", func.replace("(anonymous namespace)::", ""))
        out.append(f"{float(m.group(2)):6.2f}%  {func}  [{obj}]")
        if len(out) >= limit:
            break
    return out


def perf_texts(raw, prefix):
    return [read(os.path.join(raw, f)).rstrip() for f in sorted(os.listdir(raw))
            if f.startswith(prefix) and f.endswith(".txt")]


def callgrind_tops(raw):
    prof = []
    for f in sorted(os.listdir(raw)):
        if f.startswith("callgrind_") and f.endswith(".txt"):
            top = callgrind_top(read(os.path.join(raw, f)))
            if top:
                prof.append((f[len("callgrind_"):-4], top))
    return prof


def section_where(w, title, notes, perf, prof, perf_intro):
    """The hand-written notes on a run, then the profiles that bench.sh took."""
    notes = notes.strip()
    if not (notes or perf or prof):
        return
    w(title)
    w("")
    if notes:
        w(notes)
        w("")
    if prof:
        w("Instruction counts under `valgrind --tool=callgrind`, inclusive, counted inside the benchmark's")
        w("own function only. libcrypto is stripped, so its inner functions show as addresses and are left")
        w("out here; the exported entry points carry the cost of what they call.")
        w("")
    if perf:
        w(perf_intro)
        w("")
        for text in perf:
            w("```")
            w(text)
            w("```")
            w("")
    for name, top in prof:
        b, _, arg = name.rpartition("_")
        w(f"`{b}/{arg}`:")
        w("")
        w("```")
        w("\n".join(top))
        w("```")
        w("")


# ------------------------------------------------------------------ plot

PLOT_COLUMNS = ["veilsmith", "JDK", "JDK 25", "Bouncy Castle", "OpenSSL", "JNI floor"]


def plot_table(rows, plan, only_jdk_as=None):
    """Single-thread ops/s by x label and plot column, as the plan places each row."""
    order, table = [], {}
    for x in rows:
        column, cluster = plan["plot"].get((x["op"], x["impl"]), (None, ""))
        if column is None or x["threads"] != 1:
            continue
        if only_jdk_as:
            if column != "JDK":
                continue
            column = only_jdk_as
        op = x["op"].removeprefix("bridge/")
        key = op + ("" if x["size"] == "-" else " " + x["size"]) + (" " + cluster if cluster else "")
        if key not in table:
            order.append(key)
            table[key] = {}
        table[key][column] = x["median"]
    return order, table


def write_dat(path, titles, order, table):
    with open(path, "w", encoding="utf-8") as f:
        f.write("op\t" + "\t".join(f'"{titles.get(c, c)}"' for c in PLOT_COLUMNS) + "\n")
        for k in order:
            f.write(f'"{k}"\t' + "\t".join(f"{table[k][c]:.2f}" if c in table[k] else "?"
                                           for c in PLOT_COLUMNS) + "\n")


def plot(runs, plan, raw, out):
    """Clustered bars of ops/s per operation, log scale, us against the peers; the i386 VM's in a
    second panel below."""
    titles = {"JDK": "JDK 17 (SunEC, SUN, KeyFactory, HexFormat)", "JDK 25": "JDK 25 (the same)",
              "OpenSSL": "OpenSSL, key decoded once", "JNI floor": "JNI floor (benchmark-only native)"}
    order, table = plot_table(runs["jdk17"]["rows"], plan)
    if "jdk25" in runs:
        o25, t25 = plot_table(runs["jdk25"]["rows"], plan, "JDK 25")
        for k in o25:
            if k in table:
                table[k].update(t25[k])
    dat = os.path.join(raw, "ops.dat")
    write_dat(dat, titles, order, table)
    panels = [(dat, "x86-64: ops/s per operation, single thread (JDK 17 unless marked; log scale)")]
    if "jdk17-i386" in runs:
        order32, table32 = plot_table(runs["jdk17-i386"]["rows"], plan)
        dat32 = os.path.join(raw, "ops-i386.dat")
        write_dat(dat32, {**titles, "JDK": "JDK 17 in the i386 VM (SunEC, SUN, KeyFactory, HexFormat)",
                          "OpenSSL": "OpenSSL's i386 build, key decoded once"}, order32, table32)
        panels.append((dat32, "32-bit x86: the -m32 build in the i386 JDK 17 VM, single thread (log scale)"))
    height = 800 * len(panels)
    gp = os.path.join(raw, "ops.gp")
    with open(gp, "w", encoding="utf-8") as f:
        f.write(f"""set terminal pngcairo size 1600,{height} font ",10" noenhanced
set output "{os.path.join(out, 'ops.png')}"
set multiplot layout {len(panels)},1
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.9 border -1
set boxwidth 0.9
set logscale y
set yrange [1:*]
set grid ytics
set ylabel "ops/s"
set xtics rotate by -40 left
set key outside right top
set datafile missing "?"
set datafile separator "\\t"
""")
        for path, title in panels:
            f.write(f'set title "{title}"\n')
            f.write(f'plot for [i=2:{len(PLOT_COLUMNS) + 1}] "{path}" using i:xtic(1) title columnheader(i)\n')
        f.write("unset multiplot\n")
    res = subprocess.run(["gnuplot", gp], capture_output=True, text=True, check=False)
    if res.returncode != 0:
        # pngcairo is not in every gnuplot build; the plain png terminal is.
        text = read(gp).replace(f'pngcairo size 1600,{height} font ",10"', f"png size 1600,{height}")
        with open(gp, "w", encoding="utf-8") as f:
            f.write(text)
        res = subprocess.run(["gnuplot", gp], capture_output=True, text=True, check=False)
        if res.returncode != 0:
            sys.exit("report: gnuplot failed: " + res.stderr)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--raw")
    ap.add_argument("--out")
    ap.add_argument("--root", required=True)
    ap.add_argument("--smoke", action="store_true")
    ap.add_argument("--cpp-misses", metavar="JSON",
                    help="print a benchmark filter for the C++ targets missed in JSON, and stop")
    ap.add_argument("--where", default="cpp", help="with --cpp-misses: cpp or cpp-m32")
    a = ap.parse_args()
    plan = load_plan(os.path.join(a.root, "bench", "benchmarks.tsv"))
    if a.cpp_misses:
        print(missed_cpp_filter(plan, a.cpp_misses, a.where))
        return
    if not (a.raw and a.out):
        sys.exit("report: --raw and --out are needed")

    runs = load_runs(a.raw)
    if "jdk17" not in runs:
        sys.exit("report: no JDK 17 results")
    cpp = cpp_run(a.raw, "cpp")
    cpp_again = cpp_run(a.raw, "cpp-again")

    lines = []
    w = lines.append
    section_intro(w, a.smoke)
    section_machine(w, runs, a.raw, a.root)
    section_targets(w, runs, plan, cpp, cpp_again)
    section_notes(w)
    section_runs(w, runs, plan, cpp)
    if "jdk17-i386" in runs:
        section_32bit(w, runs["jdk17-i386"], runs["jdk17"], plan,
                      cpp_run(a.raw, "cpp-i386"), cpp_run(a.raw, "cpp-i386-again"), a.raw, a.root)
    section_cpp(w, cpp)
    section_where(w, "## Profile: where the time goes", read(os.path.join(a.root, "bench", "profile_notes.md")),
                  perf_texts(a.raw, "perfjvm_"), callgrind_tops(a.raw),
                  "The hex natives at 1 MiB in the real VM (JDK 17), one row per run, `perf record`, self time\n"
                  "by shared object and symbol (>= 1.5%; JIT-compiled Java frames left out):")

    with open(os.path.join(a.out, "results.md"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines))

    plot(runs, plan, a.raw, a.out)


if __name__ == "__main__":
    main()
