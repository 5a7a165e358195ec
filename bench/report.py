#!/usr/bin/env python3
"""The benchmarks' one judge: reads bench/benchmarks.tsv, hands the JVM benchmark its rows
(--jvm-rows), judges every target on the rounds the runs wrote, and writes results.md and ops.png.

    report.py --root ROOT --jvm-rows FILE [--rerun TSV --where RUN]
    report.py --root ROOT --cpp-misses JSON --where cpp|cpp-m32
    report.py --root ROOT --raw DIR --out DIR [--smoke]
"""

import argparse
import datetime
import glob
import json
import os
import platform
import re
import subprocess
import sys

# The JVM runs as bench.sh names their files, the plan's name for each, and a label.
RUNS = (("jdk17", "jdk17", "JDK 17"), ("jdk25", "jdk25", "JDK 25"), ("jdk17-i386", "i386", "i386 JDK 17"))
CPP_RUNS = (("cpp", "cpp", "C++"), ("cpp-i386", "cpp-m32", "C++ -m32"))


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


def size_name(size):
    return f"{size >> 20} MiB" if size >= 1 << 20 else f"{size >> 10} KiB" if size >= 1024 else f"{size} B"


def group_name(op, key, size):
    return op + ("" if key == "-" else " " + key) + ("" if size < 0 else "/" + size_name(size))


def load_plan(root):
    """The rows (one per group, implementation and thread count), memory lines and targets."""
    rows, mems, targets = [], [], []
    for n, line in enumerate(read(os.path.join(root, "bench", "benchmarks.tsv")).splitlines(), 1):
        if not line.strip() or line.startswith("#"):
            continue
        f = line.split("\t")
        try:
            if f[0] == "row":
                column, _, cluster = f[5].partition("/")
                threads = [int(t) for t in (f[6] if len(f) > 6 else "1").split(",")]
                sizes = [-1] if f[3] == "-" else [int(s) for s in f[3].split(",")]
                for size in sizes:
                    for key in f[2].split(","):
                        for impl in f[4].split(",") if f[1] != "tls" else [f[4]]:
                            rows.append(dict(group=group_name(f[1], key, size), op=f[1], key=key, size=size,
                                             impl=impl, threads=threads, turns=len(f) > 7 and f[7] == "turns",
                                             plot=None if column == "-" else column, cluster=cluster))
            elif f[0] == "mem":
                mems.append(dict(op=f[1], key=f[2], size=-1 if f[3] == "-" else int(f[3]), calls=int(f[4])))
            elif f[0] in ("target", "figure"):
                targets.append(dict(name=f[1], form=f[2], want=f[3] if f[0] == "target" else "-",
                                    where=f[4].split(","), refs=[r for r in f[5:8] if r != "-"], how=f[8]))
            else:
                raise ValueError(f"unknown line kind {f[0]!r}")
        except (IndexError, ValueError) as e:
            sys.exit(f"report: benchmarks.tsv line {n}: {e}")
    return dict(rows=rows, mems=mems, targets=targets)


def ref_group(ref):
    return ref.split("|")[0]


def load_tsv(path):
    """One JVM run: rows by "GROUP|IMPL[@N]", memory lines by op, the skipped groups, info."""
    rows, mems, skips, info = {}, {}, {}, {}
    for line in read(path).splitlines():
        f = line.split("\t")
        if f[0] == "row":
            key = f"{f[1]}|{f[2]}" + (f"@{f[3]}" if f[1].startswith("threads/") else "")
            rows[key] = dict(group=f[1], impl=f[2], threads=int(f[3]), rates=[float(x) for x in f[4].split(",")],
                             cpu=[] if f[5] == "-" else [float(x) for x in f[5].split(",")])
        elif f[0] == "mem":
            mems[f[1]] = dict(op=f[1], calls=int(f[2]), rss=[int(x) for x in f[3].split(",")])
        elif f[0] == "skip":
            skips[f[1]] = f[2]
        elif f[0] == "info":
            info[f[1]] = f[2]
    return dict(rows=rows, mems=mems, skips=skips, info=info) if rows or mems else None


def median(values):
    v = sorted(values)
    n = len(v)
    return float("nan") if n == 0 else v[n // 2] if n % 2 else (v[n // 2 - 1] + v[n // 2]) / 2


def median_interval(values):
    """The order statistics k and n+1-k of the sorted values, k the largest with
    P(Binomial(n, 1/2) < k) at most 2.5%: about 95% for the median, whatever the distribution."""
    v = sorted(values)
    n = len(v)
    below = term = 0.5 ** n
    k = 1
    while k < (n + 1) // 2:
        term = term * (n - k + 1) / k
        if below + term > 0.025:
            break
        below += term
        k += 1
    return v[k - 1], v[n - k]


def jvm_ratio(t, rows):
    """(value, low, high, detail) of a JVM target on a run's rows, or None when a row is missing."""
    if any(r not in rows for r in t["refs"]):
        return None
    a, b, c = [rows[r] for r in t["refs"]] + [None] * (3 - len(t["refs"]))
    form = t["form"]
    if form == "speed":
        peer = b if c is None or median(b["rates"]) >= median(c["rates"]) else c
        v = median(a["rates"]) / median(peer["rates"])
        return v, v, v, "" if c is None else f"; faster peer: {peer['impl']}"
    if form == "time":
        v = median([y / x for x, y in zip(a["rates"], b["rates"])])
        return v, v, v, ""
    if form == "cpu":
        v = median(a["cpu"]) / median(b["cpu"])
        return v, v, v, ""
    if form == "bridge":
        r = [(1 / x - 1 / y) / (1 / z) for x, y, z in zip(a["rates"], b["rates"], c["rates"])]
        lo, hi = median_interval(r)
        ns = lambda row: 1e9 / median(row["rates"])  # noqa: E731
        return median(r), lo, hi, (f"; median within {lo:.2f} .. {hi:.2f} (95%); native {ns(a):.0f} ns, "
                                   f"library {ns(b):.0f} ns, floor {ns(c):.0f} ns")
    sys.exit(f"report: target form {form}")


def verdict(t, where, value, lo, hi):
    if t["want"] == "-" or where not in t["where"]:
        return "figure"
    want = float(t["want"][3:])
    ok = value >= want if t["want"].startswith(">=") else value <= want
    if lo <= want < hi:
        return "unresolved"
    return "PASS" if ok else "MISS"


def mem_allowance(calls):
    """The last three quarters may grow by a byte a call, or 512 KiB: the eight threads' malloc
    arenas taking a step. A native that leaks a block per call crosses both."""
    return max(512, calls * 3 // 4 // 1024)


def judge_jvm(plan, run, where):
    """Every target and figure of the plan on one run, and its memory lines as targets."""
    out, seen = [], set()
    # A ratio that is a target here is given under the line that makes it one, and once.
    for t in sorted(plan["targets"], key=lambda t: t["want"] == "-" or where not in t["where"]):
        if t["form"].startswith("cpp-") or (t["form"], *t["refs"]) in seen:
            continue
        seen.add((t["form"], *t["refs"]))
        r = jvm_ratio(t, run["rows"])
        if r is None:
            if t["want"] != "-" and where in t["where"]:
                why = next((run["skips"][g] for g in map(ref_group, t["refs"]) if g in run["skips"]),
                           "not measured in this run")
                out.append(dict(name=t["name"], ratio="-", want=t["want"], verdict="not run", how=why, refs=t["refs"]))
            continue
        v, lo, hi, detail = r
        out.append(dict(name=t["name"], ratio=f"{v:.3f}", want=t["want"], verdict=verdict(t, where, v, lo, hi),
                        how=t["how"] + detail, refs=t["refs"]))
    for m in run["mems"].values():
        late, allow = m["rss"][4] - m["rss"][1], mem_allowance(m["calls"])
        out.append(dict(name=f"memory {m['op']}: RSS growth over the last 3/4 of {m['calls']} calls, KiB",
                        ratio=str(late), want=f"<= {allow}", verdict="PASS" if late <= allow else "MISS",
                        how=f"VmRSS KiB {' / '.join(map(str, m['rss']))}", mem=m["op"]))
    return out


def with_again(lines, again):
    """A miss measured again alone says so, with both figures."""
    alone = {x["name"]: x for x in again or []}
    for t in lines:
        if t["verdict"] != "MISS":
            continue
        a = alone.get(t["name"])
        if a is None:
            t["verdict"] = "MISS (not measured again)"
        else:
            t["ratio"] += f", alone {a['ratio']}"
            t["verdict"] = {"PASS": "PASS alone", "MISS": "MISS, also alone"}.get(a["verdict"], a["verdict"] + " alone")
    return lines


# ------------------------------------------------------------------ C++

def cpp_results(path):
    """Median real time (ns) of each C++ benchmark, the total calls/s of the threaded ones, and
    the medians of the counters a benchmark sets, as "NAME:COUNTER"."""
    try:
        data = json.loads(read(path, "{}"))
    except json.JSONDecodeError:
        return {}, {}, {}
    medians, totals, counters = {}, {}, {}
    for b in data.get("benchmarks", []):
        if b.get("error_occurred"):
            continue
        # A MinTime set in the benchmark's code shows in its name.
        name = re.sub(r"/min_time:[0-9.]+$", "", b.get("run_name", b["name"]))
        unit = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
        kind = b.get("aggregate_name")
        if kind == "median" or (kind is None and name not in medians):
            medians[name] = b["real_time"] * unit
            if "items_per_second" in b:
                totals[name] = b["items_per_second"]
            for counter in ("ratio", "lib_us", "openssl_us"):
                if counter in b:
                    counters[f"{name}:{counter}"] = b[counter]
    return medians, totals, counters


def instr_results(raw, name):
    """Instructions per call of each phase the callgrind run dumped, by name ("instr:native ...")."""
    counts = {}
    for path in sorted(glob.glob(os.path.join(raw, f"{name}-instr.out.*"))):
        text = read(path)
        phase = re.search(r"^desc: Trigger: Client Request: (instr:.+) (\d+)$", text, re.M)
        total = re.search(r"^summary: (\d+)$", text, re.M)
        if phase and total:
            counts[phase.group(1)] = int(total.group(1)) / int(phase.group(2))
    return counts


def judge_cpp(plan, medians, totals, counters, instr, where):
    out, seen = [], set()
    for t in sorted(plan["targets"], key=lambda t: t["want"] == "-" or where not in t["where"]):
        if not t["form"].startswith("cpp-") or (t["form"], *t["refs"]) in seen:
            continue
        seen.add((t["form"], *t["refs"]))
        source = {"cpp-threads": totals, "cpp-instr-bridge": instr, "cpp-counter": counters}.get(t["form"], medians)
        if any(r not in source for r in t["refs"]):
            if t["want"] != "-" and where in t["where"]:
                out.append(dict(name=t["name"], ratio="-", want=t["want"], verdict="not run",
                                how="no such benchmark in this build", refs=t["refs"]))
            continue
        v = [source[r] for r in t["refs"]]
        value = {"cpp-speed": lambda: v[1] / v[0], "cpp-time": lambda: v[0] / v[1],
                 "cpp-instr-bridge": lambda: (v[0] - v[1]) / v[2], "cpp-threads": lambda: v[0] / v[1],
                 "cpp-counter": lambda: v[0]}[t["form"]]()
        out.append(dict(name=t["name"], ratio=f"{value:.3f}", want=t["want"],
                        verdict=verdict(t, where, value, value, value), how=t["how"], refs=t["refs"]))
    return out


def cpp_run(plan, raw, name, where):
    medians, totals, counters = cpp_results(os.path.join(raw, f"{name}.json"))
    if not medians:
        return None, {}
    lines = judge_cpp(plan, medians, totals, counters, instr_results(raw, name), where)
    again = cpp_results(os.path.join(raw, f"{name}-again.json"))
    if again[0]:
        with_again(lines, judge_cpp(plan, *again, instr_results(raw, name), where))
    return lines, medians


# ------------------------------------------------------------------ what the runs are told

def jvm_rows(plan, rerun, where):
    """The rows file for the JVM benchmark; with rerun, only the groups and memory lines of the
    targets missed in that run."""
    groups, mems = None, None
    if rerun:
        run_ = load_tsv(rerun)
        missed = [t for t in judge_jvm(plan, run_, where) if t["verdict"] == "MISS"] if run_ else []
        groups = {ref_group(r) for t in missed for r in t.get("refs", [])}
        mems = {t["mem"] for t in missed if "mem" in t}
    lines = []
    for r in plan["rows"]:
        if groups is None or r["group"] in groups:
            for n in r["threads"]:
                lines.append("\t".join(map(str, ("row", r["group"], r["op"], r["key"], r["size"], r["impl"], n,
                                                 "turns" if r["turns"] else "rounds"))))
    for m in plan["mems"]:
        if mems is None or m["op"] in mems:
            lines.append("\t".join(map(str, ("mem", m["op"], m["key"], m["size"], m["calls"]))))
    return lines


def missed_cpp_filter(plan, json_path, where):
    """A --benchmark_filter for the benchmarks of the C++ targets missed in a run, or nothing."""
    names = {r for t in judge_cpp(plan, *cpp_results(json_path), {}, where) if t["verdict"] == "MISS" for r in t["refs"]}
    # Threaded rows are named by their runs, counters by benchmark; instruction counts are exact
    # and not run again.
    names = {n.split("/real_time")[0].split(":")[0] for n in names if not n.startswith("instr:")}
    return "|".join(sorted("^" + re.escape(n) + "(/|$)" for n in names))


# ------------------------------------------------------------------ the report

def ops(v):
    return f"{v:,.0f}" if v >= 100 else f"{v:,.1f}"


def table(w, header, rows):
    w("| " + " | ".join(header) + " |")
    w("|" + "|".join("---:" if h.endswith(("ops/s", " ns", " us")) or h in ("Measured", "Wanted") else "---"
                     for h in header) + "|")
    for r in rows:
        w("| " + " | ".join(map(str, r)) + " |")
    w("")


def section_targets(w, judged, smoke):
    w("# Benchmark results")
    w("")
    if smoke:
        w("**Smoke run: a few milliseconds per row, the figures mean nothing.**")
        w("")
    w("Every target of `bench/benchmarks.tsv`, judged on this run by `bench/report.py`; ratios are taken")
    w("inside one process, from rows measured in alternation. \"PASS alone\" / \"MISS, also alone\": a target")
    w("missed in the run, measured again with its groups alone. \"unresolved\": the median's 95% interval")
    w("holds the line. How the benchmarks run and what the columns mean: `docs/benchmarks.md`.")
    w("")
    lines = [(t["name"], label, t["ratio"], t["want"], t["verdict"])
             for label, rows in judged for t in rows if t["verdict"] != "figure"]
    table(w, ["Target", "Run", "Measured", "Wanted", "Verdict"], lines)
    counts = {}
    for line in lines:
        counts[line[4]] = counts.get(line[4], 0) + 1
    w("Verdicts: " + ", ".join(f"{n} {v}" for v, n in sorted(counts.items())) + ".")
    w("")


def section_machine(w, runs, raw, root):
    w("## Machine and run")
    w("")
    model = re.search(r"Model name:\s*(.+)", run(["lscpu"]))
    osname = re.search(r'PRETTY_NAME="([^"]+)"', read("/etc/os-release"))
    ended = os.path.join(raw, "load_after.txt")
    when = datetime.datetime.fromtimestamp(os.path.getmtime(ended), datetime.timezone.utc) if os.path.exists(ended) \
        else datetime.datetime.now(datetime.timezone.utc)
    w(f"- Ended: {when.strftime('%Y-%m-%d %H:%M UTC')}")
    w(f"- CPU: {model.group(1).strip() if model else platform.processor()}, {run(['nproc'])} cores available")
    w(f"- OS: {osname.group(1) if osname else platform.system()}, kernel {platform.release()}")
    for name, _, label in RUNS:
        if name in runs:
            ver = read(os.path.join(raw, name + ".version")).splitlines()
            info = runs[name]["info"]
            w(f"- {label}: {info.get('vm', '')} {info.get('jdk', '')}" + (f" ({ver[1].strip()})" if len(ver) > 1 else ""))
    if "jdk17" in runs:
        w(f"- Bouncy Castle {runs['jdk17']['info'].get('bc', '?')}; {run(['openssl', 'version'])}")
        w(f"- Provider: {runs['jdk17']['info'].get('provider', '?')}")
    tree = read(os.path.join(raw, "tree.txt")).splitlines() or [run(["git", "-C", root, "rev-parse", "--short", "HEAD"])]
    dirty = sorted({line.split()[-1].split("/")[0] for line in tree[2:] if line.strip()})
    w(f"- Tree: {tree[0]}" + (f"; crypto library at `{tree[1]}`" if len(tree) > 1 else "")
      + (f"; uncommitted changes in {', '.join(dirty)}" if dirty else ", product sources as committed"))
    for label, f in (("Load before", "load_before.txt"), ("Load at the 32-bit part", "load_i386.txt"),
                     ("Load after", "load_after.txt")):
        if os.path.exists(os.path.join(raw, f)):
            w(f"- {label}: `{read(os.path.join(raw, f)).strip()}`")
    w("")


def section_figures(w, judged):
    w("## Figures (ratios without a target in that run)")
    w("")
    table(w, ["Ratio", "Run", "Value", "How"],
          [(t["name"], label, t["ratio"], t["how"]) for label, rows in judged for t in rows if t["verdict"] == "figure"])
    w("Details of the targets above:")
    w("")
    table(w, ["Target", "Run", "How"],
          [(t["name"], label, t["how"]) for label, rows in judged for t in rows if t["verdict"] != "figure"])


def spread(r):
    return f"{ops(min(r['rates']))} .. {ops(max(r['rates']))}"


def section_ops(w, runs):
    """Every run's rows side by side: ops/s, threads, TLS and memory, a column per run."""
    labels = [(runs[name], label) for name, _, label in RUNS if name in runs]
    first = labels[0][0]

    def cells(key, fmt):
        return tuple(fmt(r["rows"][key]) if key in r["rows"] else "-" for r, _ in labels)

    w("## Operations per second (single thread)")
    w("")
    lines = [(r["group"], r["impl"]) + cells(key, lambda x: ops(median(x["rates"]))) + (spread(r),)
             for key, r in first["rows"].items() if not r["group"].startswith("threads/") and r["group"] != "tls"]
    for run_, label in labels:
        lines += [(g, f"left out in {label}: {why}") + ("-",) * (len(labels) + 1) for g, why in run_["skips"].items()]
    table(w, ["Group", "Implementation"] + [f"{lb} ops/s" for _, lb in labels] + [f"{labels[0][1]} rounds"], lines)
    w("Threads: total ops/s over all Java threads (CPU us per call in brackets; flat as threads are added")
    w("means no contention).")
    w("")
    table(w, ["Group", "Threads"] + [f"{lb} ops/s" for _, lb in labels],
          [(r["group"], r["threads"]) + cells(key, lambda x: f"{ops(median(x['rates']))} ({median(x['cpu']) / 1e3:.1f})")
           for key, r in first["rows"].items() if r["group"].startswith("threads/")])
    w("TLS 1.3 full handshakes: CPU us per handshake of each side's thread, median of the rounds.")
    w("")
    table(w, ["Side and providers"] + [f"{lb} CPU us" for _, lb in labels],
          [(r["impl"],) + cells(key, lambda x: f"{median(x['cpu']) / 1e3:.0f}")
           for key, r in first["rows"].items() if r["group"] == "tls"])
    w("Resident size (VmRSS KiB) before the calls and after each quarter of them, 8 threads.")
    w("")
    mem_runs = [(r, lb) for r, lb in labels if r["mems"]]
    table(w, ["Native", "Calls"] + [f"{lb} RSS KiB" for _, lb in mem_runs],
          [(m["op"], m["calls"]) + tuple(" / ".join(map(str, r["mems"][m["op"]]["rss"])) if m["op"] in r["mems"]
                                         else "-" for r, _ in mem_runs)
           for m in first["mems"].values()])


def section_cpp(w, cpp):
    w("## C++ (Google Benchmark medians, ns per call)")
    w("")
    w("`lib`: the crypto library, the key decoded every call; `native`: the JNI entry point on the fake JNIEnv;")
    w("`floor`: its JNI floor on the same fake; `openssl`: EVP with the key decoded once.")
    w("")
    names = sorted({n for medians in cpp.values() for n in medians})
    table(w, ["Benchmark"] + [f"{label} ns" for label in cpp],
          [(n,) + tuple(f"{m[n]:,.0f}" if n in m else "-" for m in cpp.values()) for n in names])


def section_notes(w, root):
    notes = read(os.path.join(root, "bench", "run_notes.md")).strip()
    if notes:
        w("## Notes on the run")
        w("")
        w(notes)
        w("")


# ------------------------------------------------------------------ plot

PLOT_COLUMNS = ["veilsmith", "JDK", "JDK 25", "Bouncy Castle", "OpenSSL", "JNI floor"]


def plot_table(rows, plan, only_jdk_as=None):
    place = {(r["group"], r["impl"]): (r["plot"], r["cluster"]) for r in plan["rows"]}
    order, out = [], {}
    for r in rows.values():
        column, cluster = place.get((r["group"], r["impl"]), (None, ""))
        if column is None or r["threads"] != 1 or (only_jdk_as and column != "JDK"):
            continue
        key = r["group"].replace("/", " ") + (" " + cluster if cluster else "")
        if key not in out:
            order.append(key)
            out[key] = {}
        out[key][only_jdk_as or column] = median(r["rates"])
    return order, out


def plot(runs, plan, raw, out):
    """Clustered bars of ops/s per operation, log scale; the i386 VM in a second panel."""
    panels = []
    for name, title in (("jdk17", "x86-64: ops/s, single thread (JDK 17 unless marked; log scale)"),
                        ("jdk17-i386", "32-bit x86: the -m32 build in the i386 JDK 17, single thread (log scale)")):
        if name not in runs:
            continue
        order, tab = plot_table(runs[name]["rows"], plan)
        if name == "jdk17" and "jdk25" in runs:
            for k, v in plot_table(runs["jdk25"]["rows"], plan, "JDK 25")[1].items():
                tab.get(k, {}).update(v)
        dat = os.path.join(raw, f"ops-{name}.dat")
        with open(dat, "w", encoding="utf-8") as f:
            f.write("op\t" + "\t".join(f'"{c}"' for c in PLOT_COLUMNS) + "\n")
            for k in order:
                f.write(f'"{k}"\t' + "\t".join(f"{tab[k][c]:.2f}" if c in tab[k] else "?" for c in PLOT_COLUMNS) + "\n")
        panels.append((dat, title))
    height = 800 * len(panels)
    gp = os.path.join(raw, "ops.gp")
    script = f"""set terminal pngcairo size 1600,{height} font ",10" noenhanced
set output "{os.path.join(out, 'ops.png')}"
set multiplot layout {len(panels)},1
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.9 border -1
set logscale y
set yrange [1:*]
set grid ytics
set ylabel "ops/s"
set xtics rotate by -40 left
set key outside right top
set datafile missing "?"
set datafile separator "\\t"
""" + "".join(f'set title "{t}"\nplot for [i=2:{len(PLOT_COLUMNS) + 1}] "{p}" using i:xtic(1) title columnheader(i)\n'
              for p, t in panels) + "unset multiplot\n"
    for terminal in (None, f"png size 1600,{height}"):
        text = script if terminal is None else script.replace(f'pngcairo size 1600,{height} font ",10"', terminal)
        with open(gp, "w", encoding="utf-8") as f:
            f.write(text)
        res = subprocess.run(["gnuplot", gp], capture_output=True, text=True, check=False)
        if res.returncode == 0:
            return
    sys.exit("report: gnuplot failed: " + res.stderr)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--raw")
    ap.add_argument("--out")
    ap.add_argument("--smoke", action="store_true")
    ap.add_argument("--jvm-rows", metavar="FILE", help="write the JVM benchmark's rows file, and stop")
    ap.add_argument("--rerun", metavar="TSV", help="with --jvm-rows: only what that run missed")
    ap.add_argument("--cpp-misses", metavar="JSON", help="print a filter of the C++ targets missed, and stop")
    ap.add_argument("--where", default="jdk17", help="the plan's name of the run for --rerun and --cpp-misses")
    a = ap.parse_args()
    plan = load_plan(a.root)
    if a.jvm_rows:
        with open(a.jvm_rows, "w", encoding="utf-8") as f:
            f.write("".join(line + "\n" for line in jvm_rows(plan, a.rerun, a.where)))
        return
    if a.cpp_misses:
        print(missed_cpp_filter(plan, a.cpp_misses, a.where))
        return
    if not (a.raw and a.out):
        sys.exit("report: --raw and --out are needed")
    runs = {name: r for name, _, _ in RUNS if (r := load_tsv(os.path.join(a.raw, name + ".tsv")))}
    if "jdk17" not in runs:
        sys.exit("report: no JDK 17 results")
    judged, cpp = [], {}
    for name, where, label in RUNS:
        if name in runs:
            again = load_tsv(os.path.join(a.raw, name + "-again.tsv"))
            judged.append((label, with_again(judge_jvm(plan, runs[name], where),
                                             judge_jvm(plan, again, where) if again else None)))
    for name, where, label in CPP_RUNS:
        lines, medians = cpp_run(plan, a.raw, name, where)
        if lines is not None:
            judged.append((label, lines))
            cpp[label] = medians

    lines = []
    w = lines.append
    section_targets(w, judged, a.smoke)
    section_machine(w, runs, a.raw, a.root)
    section_figures(w, judged)
    section_ops(w, runs)
    section_cpp(w, cpp)
    section_notes(w, a.root)
    with open(os.path.join(a.out, "results.md"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines))
    plot(runs, plan, a.raw, a.out)


if __name__ == "__main__":
    main()
