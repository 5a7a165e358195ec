#!/usr/bin/env python3
"""Turns the raw output of scripts/bench.sh into results.md and ops.png."""

import argparse
import datetime
import json
import os
import platform
import re
import subprocess
import sys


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


def load_tsv(path):
    rows, targets, mems, info = [], [], [], {}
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
                             quarters=f[7] if len(f) > 7 else "", late=f[8] if len(f) > 8 else ""))
        elif f[0] == "info":
            info[f[1]] = f[2]
    return dict(rows=rows, targets=targets, mems=mems, info=info)


def ops(v):
    if v >= 100:
        return f"{v:,.0f}"
    return f"{v:,.1f}"


def category(impl):
    if impl.startswith("veilsmith"):
        return "veilsmith"
    if impl.startswith("JNI floor"):
        return "JNI floor"
    if impl.startswith("OpenSSL"):
        return "OpenSSL, key decoded once"
    if impl.startswith("library direct"):
        return None
    if "key reused" in impl:
        return None
    if impl.startswith("BC"):
        return "Bouncy Castle"
    return "JDK"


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


def cpp_targets(cpp, label, want_openssl):
    """The targets on the C++ rows, as (name, ratio, wanted, verdict, how)."""
    medians, _, totals = cpp
    out = []

    def ratio(name, num, den, want, cmp, how):
        if num in medians and den in medians:
            r = medians[num] / medians[den]
            ok = r >= want if cmp == "ge" else r <= want
            out.append((f"{label}: {name}", r, (">= " if cmp == "ge" else "<= ") + str(want),
                        "PASS" if ok else "MISS", how))

    ratio("ecdsaSign 32 B, library (decode+sign) vs OpenSSL key decoded once",
          "BM_openssl_ecdsaSign_keyDecodedOnce/32", "BM_lib_ecdsaSign/32", want_openssl, "ge",
          "speed ratio, i.e. OpenSSL time / library time")
    for op, size in (("ecdsaSign", "32"), ("dsaVerify", "32"), ("isValidPKCS8Bytes", "0"),
                     ("isValidX509Bytes", "0"), ("getPublicKeyType", "0"), ("getPrivateKeyType", "0")):
        ratio(f"bridge {op}, native on the fake JNIEnv / library direct",
              f"BM_native_{op}/{size}", f"BM_lib_{op}/{size}", 1.03, "le",
              "time ratio; the fake's own bookkeeping counts against the native")
    for op in ("bin2hex", "hex2bin"):
        for size in ("1024", "1048576"):
            ratio(f"{op} {size} B, native / floor on the fake JNIEnv",
                  f"BM_native_{op}/{size}", f"BM_floor_{op}/{size}", 1.15, "le", "time ratio")
    one = totals.get("BM_lib_ecdsaSign_threads/32/real_time/threads:1")
    eight = totals.get("BM_lib_ecdsaSign_threads/32/real_time/threads:8")
    if one and eight:
        out.append((f"{label}: library ecdsaSign 8 threads / 1 thread", eight / one, ">= 6.0",
                    "PASS" if eight / one >= 6.0 else "MISS", "total calls/s, std::thread, no VM"))
    return out


def target_lines(w, run, suffix, only=None):
    """The run's targets as table lines; only, if given, picks them by name."""
    for t in run["targets"]:
        if t["verdict"] == "info" or (only and not only(t["name"])):
            continue
        name = t["name"] + ("" if "JDK" in t["name"] else f" [{suffix}]")
        w(f"| {name} | {t['ratio']} | {t['want']} | {t['verdict']} | {t['how']} |")


def ops_table(w, main, main_label, beside=None, beside_label=""):
    """Single-thread ops/s of every row of main, with the same row of beside next to it."""
    w(f"| Operation | Size | Implementation | {main_label} ops/s | spread | "
      + (f"{beside_label} ops/s | spread |" if beside else ""))
    w("|---|---|---|---:|---|" + ("---:|---|" if beside else ""))
    other = {(x["group"], x["impl"], x["threads"]): x for x in (beside or {}).get("rows", [])}
    for x in main["rows"]:
        if x["threads"] != 1 or x["group"].startswith("threads/"):
            continue
        cell = f"| {x['op']} | {x['size']} | {x['impl']} | {ops(x['median'])} | {ops(x['min'])} .. {ops(x['max'])} |"
        if beside:
            y = other.get((x["group"], x["impl"], x["threads"]))
            cell += f" {ops(y['median'])} | {ops(y['min'])} .. {ops(y['max'])} |" if y else " - | - |"
        w(cell)
    w("")


def threads_table(w, main, main_label, beside=None, beside_label=""):
    w(f"| Native | Threads | {main_label} ops/s | spread | CPU us/call | "
      + (f"{beside_label} ops/s | CPU us/call |" if beside else ""))
    w("|---|---:|---:|---|---:|" + ("---:|---:|" if beside else ""))
    other = {(x["group"], x["impl"], x["threads"]): x for x in (beside or {}).get("rows", [])}

    def cpu(r):
        return "-" if r.get("cpu") is None else f"{r['cpu'] / 1e3:.1f}"

    for x in main["rows"]:
        if not x["group"].startswith("threads/"):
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


def info_lines(w, run, suffix):
    for t in run["targets"]:
        if t["verdict"] == "info":
            w(f"| {t['name']} [{suffix}] | {t['ratio']} | {t['how']} |")


def cpp_table(w, cpp):
    medians, cvs, totals = cpp
    w("| Benchmark | ns/call | ops/s | CV |")
    w("|---|---:|---:|---:|")
    for name, ns in sorted(medians.items()):
        cv = cvs.get(name)
        total = totals.get(name, 1e9 / ns)
        w(f"| {name} | {ns:,.0f} | {ops(total)} | {'' if cv is None else f'{100 * cv:.1f}%'} |")
    w("")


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


def section_32bit(w, run, run64, cpp, raw, root):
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
    w("| Target | Measured | Wanted | Verdict | How |")
    w("|---|---:|---:|---|---|")
    target_lines(w, run, "i386 JDK17")
    for t in cpp_targets(cpp, "C++ -m32", 0.9):
        w(f"| {t[0]} | {t[1]:.3f} | {t[2]} | {t[3]} | {t[4]} |")
    w("")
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
    w("| Ratio | Value | Meaning |")
    w("|---|---:|---|")
    info_lines(w, run, "i386 JDK17")
    w("")
    w("### C++ -m32 (Google Benchmark): median time per call")
    w("")
    cpp_table(w, cpp)
    notes = read(os.path.join(root, "bench", "profile_notes_i386.md")).strip()
    perf = [read(os.path.join(raw, f)).rstrip() for f in sorted(os.listdir(raw))
            if f.startswith("perfjvm32_") and f.endswith(".txt")]
    if notes or perf:
        w("### Where the time goes (32-bit)")
        w("")
        if notes:
            w(notes)
            w("")
        if perf:
            w("The hex natives at 1 MiB in the i386 VM, one row per run, `perf record`, self time by")
            w("shared object and symbol, kernel included (>= 1.5%; JIT-compiled Java frames left out;")
            w("Debian's i386 libc has no symbols, so its functions show as addresses):")
            w("")
            for text in perf:
                w("```")
                w(text)
                w("```")
                w("")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--raw", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--root", required=True)
    ap.add_argument("--smoke", action="store_true")
    a = ap.parse_args()

    runs = {}
    for jdk in ("jdk17", "jdk25", "jdk17-i386"):
        p = os.path.join(a.raw, jdk + ".tsv")
        if os.path.exists(p):
            runs[jdk] = load_tsv(p)
    if "jdk17" not in runs:
        sys.exit("report: no JDK 17 results")
    cpp = cpp_results(os.path.join(a.raw, "cpp.json"))
    cpp32 = cpp_results(os.path.join(a.raw, "cpp-i386.json"))
    vm32 = runs.get("jdk17-i386")

    lines = []
    w = lines.append
    w("# Benchmarks")
    w("")
    if a.smoke:
        w("**Smoke run: a few milliseconds per row, the figures mean nothing.**")
        w("")
    w("Written by `scripts/bench.sh` (full run: `scripts/bench.sh`; a few seconds: `scripts/bench.sh --smoke`).")
    w("Every ratio is taken inside one process, from rows that were warmed together and then measured in")
    w("interleaved rounds (7 rounds of 150 ms after 400 ms of warm-up in the JVM, each round starting one")
    w("row further on; 5 randomly interleaved repetitions in C++). Figures are medians; the spread is the")
    w("lowest and highest round. The hex natives' ratios to their floors are the median of the rounds'")
    w("paired ratios (native and floor measured within one round), with the ratio of the medians beside.")
    w("")
    w("## Machine")
    w("")
    model = re.search(r"Model name:\s*(.+)", run(["lscpu"]))
    cores = run(["nproc"])
    osname = re.search(r'PRETTY_NAME="([^"]+)"', read("/etc/os-release"))
    # When the run ended, so that a report written again from the same raw files says so.
    ended = os.path.join(a.raw, "load_after.txt")
    when = datetime.datetime.fromtimestamp(os.path.getmtime(ended)) if os.path.exists(ended) \
        else datetime.datetime.now()
    w(f"- Date: {when.strftime('%Y-%m-%d %H:%M %Z').strip()}")
    w(f"- CPU: {model.group(1).strip() if model else platform.processor()}, {cores} cores available")
    w(f"- OS: {osname.group(1) if osname else platform.system()}, kernel {platform.release()}")
    for jdk, r in runs.items():
        ver = read(os.path.join(a.raw, jdk + ".version")).splitlines()
        w(f"- {jdk.upper()}: {r['info'].get('vm', '')} {r['info'].get('jdk', '')}"
          + (f" ({ver[1].strip()})" if len(ver) > 1 else ""))
    w(f"- Bouncy Castle: {runs['jdk17']['info'].get('bc', '?')}; {run(['openssl', 'version'])}")
    tree = read(os.path.join(a.raw, "tree.txt")).splitlines()
    if len(tree) < 2:
        tree = [run(["git", "-C", a.root, "rev-parse", "--short", "HEAD"]),
                run(["git", "-C", a.root, "log", "-1", "--format=%h %s", "--", "crypto_openssl"])]
    dirty = sorted({line.split()[-1].split("/")[0] for line in tree[2:] if line.strip()})
    w(f"- Tree when built: {tree[0]}; crypto library at `{tree[1]}`")
    w(f"- Product sources: {'uncommitted changes present in ' + ', '.join(dirty) if dirty else 'as committed'}")
    w(f"- Load before: `{read(os.path.join(a.raw, 'load_before.txt')).strip()}`")
    if vm32:
        w(f"- Load when the 32-bit part began: `{read(os.path.join(a.raw, 'load_i386.txt')).strip()}`")
    w(f"- Load after: `{read(os.path.join(a.raw, 'load_after.txt')).strip()}`")
    w("")
    w("The machine is shared: other people's builds and tests ran at the same time (see the load")
    w("averages), so absolute figures wobble and the thread rows are the most affected. Ratios are")
    w("steadier, since their rows were measured in alternation.")
    w("")

    # ------------------------------------------------------------ targets
    w("## Targets")
    w("")
    w("| Target | Measured | Wanted | Verdict | How |")
    w("|---|---:|---:|---|---|")
    target_lines(w, runs["jdk17"], "JDK17")
    if "jdk25" in runs:
        target_lines(w, runs["jdk25"], "JDK25", lambda name: "SunEC (JDK" in name)
    for t in cpp_targets(cpp, "C++", 0.75):
        w(f"| {t[0]} | {t[1]:.3f} | {t[2]} | {t[3]} | {t[4]} |")
    if vm32:
        w("")
        w("The 32-bit x86 targets (i386 VM, `-m32` build) are in [their own section](#32-bit-x86).")
    w("")
    w("Notes on the comparisons:")
    w("")
    w("- The fair peer for `ecdsaSignNative` and `dsaVerifyNative` is the *decode every call* form")
    w("  (`KeyFactory.generatePrivate`/`generatePublic` from the same bytes, then `Signature`), since")
    w("  the native decodes its key bytes on every call; the *key reused* form is shown beside it.")
    w("  The peers' `KeyFactory` and `Signature` objects are made once and reused, which favours them.")
    w("- Bridge (JVM): the time of one native call over the time of the same library calls made by a")
    w("  benchmark-only native in C++ on copies taken once (8 to 16 calls per JNI trip), in the same VM.")
    w("- Hex floors: benchmark-only natives that make the JNI calls a hex native cannot avoid")
    w("  (`GetArrayLength`, `GetByteArrayRegion`, `ExceptionCheck`, `NewStringUTF` of a text of the")
    w("  result's length; resp. `GetStringLength`, `GetStringUTFLength`, `GetStringUTFRegion`,")
    w("  `NewByteArray`, `SetByteArrayRegion`) into buffers kept across calls, and nothing else.")
    w("- Through `java.security.Signature` (the VeilSmith provider, where the facade jar has it): the")
    w("  *initialised once* rows init a `Signature` with a key object once and then sign or verify one")
    w("  message per call, which JCA allows since the object stays initialised; the *init every call*")
    w("  rows init it each time, so the provider checks the key's encoding again each time.")
    w("- Keys: a P-256 key made by SunEC at the start of each run; the DSA 2048/256 key pair of")
    w("  `bench/data`, the one the C++ benchmark uses.")
    w("")

    # ------------------------------------------------------------ ops/s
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
    w("| Ratio | Value | Meaning |")
    w("|---|---:|---|")
    for jdk in ("jdk17", "jdk25"):
        if jdk in runs:
            info_lines(w, runs[jdk], jdk.upper())
    w("")

    if vm32:
        section_32bit(w, vm32, runs["jdk17"], cpp32, a.raw, a.root)

    w("## C++ (Google Benchmark): median time per call")
    w("")
    w("`lib` calls the crypto library directly (key decoded from its bytes every iteration), `native`")
    w("runs the JNI entry point on the fake JNIEnv (which records every call; emptied untimed every 256")
    w("calls), `floor` makes only the unavoidable JNI calls on the same fake, `openssl` is EVP with the")
    w("key decoded once.")
    w("")
    w("Threaded rows (`threads:N`): wall time per call of one thread; ops/s is the total over all threads.")
    w("")
    cpp_table(w, cpp)

    prof = []
    for f in sorted(os.listdir(a.raw)):
        if f.startswith("callgrind_") and f.endswith(".txt"):
            top = callgrind_top(read(os.path.join(a.raw, f)))
            if top:
                prof.append((f[len("callgrind_"):-4], top))
    jvmprof = []
    for f in sorted(os.listdir(a.raw)):
        if f.startswith("perfjvm_") and f.endswith(".txt"):
            jvmprof.append(read(os.path.join(a.raw, f)).rstrip())
    notes = read(os.path.join(a.root, "bench", "profile_notes.md")).strip()
    if prof or notes or jvmprof:
        w("## Profile: where the time goes")
        w("")
        if notes:
            w(notes)
            w("")
        w("Instruction counts under `valgrind --tool=callgrind`, inclusive, counted inside the benchmark's")
        w("own function only. libcrypto is stripped, so its inner functions show as addresses and are left")
        w("out here; the exported entry points carry the cost of what they call.")
        w("")
        if jvmprof:
            w("The hex natives at 1 MiB in the real VM (JDK 17), one row per run, `perf record`, self time")
            w("by shared object and symbol (>= 1.5%; JIT-compiled Java frames left out):")
            w("")
            for text in jvmprof:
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

    with open(os.path.join(a.out, "results.md"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines))

    plot(runs, a.raw, a.out)


def plot_table(rows, suffix=""):
    """Single-thread ops/s by x label and column. The Signature rows get clusters of their own;
    the forms shown beside the fair ones (key reused, init every call) stay in the tables."""
    order, table = [], {}
    for x in rows:
        if x["threads"] != 1 or x["group"].startswith("threads/"):
            continue
        c = category(x["impl"])
        if c is None:
            continue
        key = x["op"] + ("" if x["size"] == "-" else " " + x["size"])
        if "Signature," in x["impl"]:
            if "initialised once" not in x["impl"]:
                continue
            key += " via Signature"
        if suffix:
            if c != "JDK":
                continue
            c = "JDK 25"
        if key not in table:
            order.append(key)
            table[key] = {}
        table[key][c] = x["median"]
    return order, table


def write_dat(path, cols, titles, order, table):
    with open(path, "w", encoding="utf-8") as f:
        f.write("op\t" + "\t".join(f'"{titles.get(c, c)}"' for c in cols) + "\n")
        for k in order:
            f.write(f'"{k}"\t' + "\t".join(f"{table[k][c]:.2f}" if c in table[k] else "?" for c in cols) + "\n")


def plot(runs, raw, out):
    """Clustered bars of ops/s per operation, log scale, us against the peers; the i386 VM's in a
    second panel below."""
    cols = ["veilsmith", "JDK", "JDK 25", "Bouncy Castle", "OpenSSL, key decoded once", "JNI floor"]
    titles = {"JDK": "JDK 17 (SunEC, SUN, KeyFactory, HexFormat)", "JDK 25": "JDK 25 (the same)",
              "JNI floor": "JNI floor (benchmark-only native)"}
    order, table = plot_table(runs["jdk17"]["rows"])
    if "jdk25" in runs:
        o25, t25 = plot_table(runs["jdk25"]["rows"], "25")
        for k in o25:
            if k in table:
                table[k].update(t25[k])
    dat = os.path.join(raw, "ops.dat")
    write_dat(dat, cols, titles, order, table)
    panels = [(dat, "x86-64: ops/s per operation, single thread (JDK 17 unless marked; log scale)")]
    if "jdk17-i386" in runs:
        order32, table32 = plot_table(runs["jdk17-i386"]["rows"])
        dat32 = os.path.join(raw, "ops-i386.dat")
        write_dat(dat32, cols, {**titles, "JDK": "JDK 17 in the i386 VM (SunEC, SUN, KeyFactory, HexFormat)",
                                "OpenSSL, key decoded once": "OpenSSL's i386 build, key decoded once"},
                  order32, table32)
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
            f.write(f'plot for [i=2:{len(cols) + 1}] "{path}" using i:xtic(1) title columnheader(i)\n')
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


if __name__ == "__main__":
    main()
