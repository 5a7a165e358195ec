#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs them all: the C++ benchmark, then
# the JVM benchmark on JDK 17 and on JDK 25. Writes results.md and ops.png.
#
#   scripts/bench.sh [--smoke] [--no-build] [--build-dir DIR] [--out DIR] [--no-profile]
#
# The full run writes docs/bench/; --smoke is a run of a few seconds that only
# keeps the whole chain working (its figures mean nothing) and writes into the
# build tree. The smoke run puts the VM under -Xcheck:jni and fails on any
# complaint about a native method, which HotSpot prints and still exits 0.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
smoke=0
build=1
profile=1
build_dir=$root/build/bench
out=

while [[ $# -gt 0 ]]; do
  case "$1" in
    --smoke) smoke=1 ;;
    --no-build) build=0 ;;
    --no-profile) profile=0 ;;
    --build-dir) build_dir=$(realpath -m "$2"); shift ;;
    --out) out=$(realpath -m "$2"); shift ;;
    *) echo "bench.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done
if [[ -z $out ]]; then
  if [[ $smoke == 1 ]]; then out=$build_dir/bench-smoke; else out=$root/docs/bench; fi
fi
mkdir -p "$out"
raw=$build_dir/bench-raw
if [[ $smoke == 1 ]]; then raw+=-smoke; fi
rm -rf "$raw"
mkdir -p "$raw"

jdk17=${VEILSMITH_BENCH_JDK17:-/usr/lib/jvm/java-17-openjdk-amd64}
jdk25=${VEILSMITH_BENCH_JDK25:-/usr/lib/jvm/temurin-25-jdk-amd64}
bcprov=/usr/share/java/bcprov.jar

# The tree as it is built: other people commit while a run goes on.
{
  git -C "$root" rev-parse --short HEAD
  git -C "$root" log -1 --format='%h %s' -- crypto_openssl
  git -C "$root" status --short -- crypto_openssl natives jni_support
} >"$raw/tree.txt" 2>/dev/null || true

if [[ $build == 1 ]]; then
  cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DVEILSMITH_WITH_BENCHMARKS=ON -DVEILSMITH_WITH_JAVA=ON -DVEILSMITH_JDK_HOME="$jdk17" >/dev/null
  cmake --build "$build_dir" --target veilsmith_cpp_bench veilsmith_jvm_bench
fi

uptime >"$raw/load_before.txt"

# C++ first, while the JVMs are not running.
cpp_args=(--benchmark_out="$raw/cpp.json" --benchmark_out_format=json)
if [[ $smoke == 1 ]]; then
  cpp_args+=(--benchmark_min_time=0.001 '--benchmark_filter=/(32|0)$')
else
  cpp_args+=(--benchmark_min_time=0.2 --benchmark_repetitions=5
    --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true)
fi
echo "== C++ benchmark" >&2
"$build_dir/bin/veilsmith_cpp_bench" "${cpp_args[@]}" >"$raw/cpp.txt"

# The heap is committed and touched up front, so that what the resident size
# does over the memory rows is the natives' doing.
jvm_flags=(-Xms512m -Xmx512m -XX:+AlwaysPreTouch --enable-native-access=ALL-UNNAMED
  "-Djava.library.path=$build_dir/lib"
  -cp "$build_dir/java/veilsmith_jvm_bench.jar:$build_dir/java/veilsmith.jar:$bcprov")
bench_args=()
if [[ $smoke == 1 ]]; then
  jvm_flags=(-Xcheck:jni "${jvm_flags[@]}")
  bench_args+=(--smoke)
fi

run_jvm() { # name java_home extra-args...
  local name=$1 home=$2
  shift 2
  echo "== JVM benchmark on $name" >&2
  local rc=0
  "$home/bin/java" "${jvm_flags[@]}" com.quenvar.trovelis.bench.JvmBench "${bench_args[@]}" \
    --tsv "$raw/$name.tsv" "$@" >"$raw/$name.txt" 2>&1 || rc=$?
  "$home/bin/java" -version >"$raw/$name.version" 2>&1
  if [[ $rc != 0 ]]; then
    cat "$raw/$name.txt" >&2
    echo "bench.sh: the JVM benchmark failed on $name (exit $rc)" >&2
    exit 1
  fi
  if grep -q "WARNING in native method" "$raw/$name.txt"; then
    grep -n "WARNING in native method" "$raw/$name.txt" >&2
    echo "bench.sh: -Xcheck:jni complained on $name" >&2
    exit 1
  fi
}

run_jvm jdk17 "$jdk17"
if [[ -x $jdk25/bin/java ]]; then
  # The memory rows are the same natives again; once is enough.
  run_jvm jdk25 "$jdk25" --no-memory
else
  echo "bench.sh: no JDK 25 at $jdk25; its column stays empty" >&2
fi

# Where the time goes: instruction counts under callgrind, inclusive, counted
# inside the benchmark's own function only (the inputs' setup left out).
if [[ $smoke == 0 && $profile == 1 ]] && command -v valgrind >/dev/null; then
  echo "== profile" >&2
  for b in BM_lib_ecdsaSign/32 BM_lib_dsaVerify/32 BM_lib_isValidPKCS8Bytes/0 BM_lib_isValidX509Bytes/0 \
    BM_native_isValidX509Bytes/0; do
    f=$raw/callgrind_${b//\//_}
    valgrind --tool=callgrind "--toggle-collect=*${b%%/*}(*" "--callgrind-out-file=$f.out" \
      "$build_dir/bin/veilsmith_cpp_bench" "--benchmark_filter=^$b\$" --benchmark_min_time=0.1 \
      >/dev/null 2>&1 || continue
    callgrind_annotate --inclusive=yes "$f.out" 2>/dev/null >"$f.txt" || true
    rm -f "$f.out"
  done
fi

# The hex natives in the real VM, one row at a time, against their floors: what
# the VM's own string calls cost and what the native adds. The key setup at the
# start is left out by the delay.
if [[ $smoke == 0 && $profile == 1 ]] && command -v perf >/dev/null; then
  for sel in "bin2hex/1 MiB|veilsmith" "bin2hex/1 MiB|JNI floor" \
    "hex2bin/1 MiB|veilsmith" "hex2bin/1 MiB|JNI floor"; do
    f=$raw/perfjvm_$(echo "$sel" | tr -c 'A-Za-z0-9\n' '_')
    if perf record -q -D 9000 -F 999 -o "$f.data" -- "$jdk17/bin/java" "${jvm_flags[@]}" \
      com.quenvar.trovelis.bench.JvmBench --only "$sel" --rounds 20 --round-ms 400 \
      --warmup-ms 3000 >"$f.run" 2>&1; then
      { echo "# $sel"; grep " thr " "$f.run"
        perf report -q -i "$f.data" --stdio --no-children --sort dso,symbol --percent-limit 1.5 \
          2>/dev/null | grep -v '^$' | grep -v '\[JIT\]' | sed -E 's/[[:space:]]+-[[:space:]]+-[[:space:]]*$//' | head -14
      } >"$f.txt" || true
    fi
    rm -f "$f.data" "$f.run"
  done
fi

uptime >"$raw/load_after.txt"
echo "== report" >&2
report_args=(--raw "$raw" --out "$out" --root "$root")
if [[ $smoke == 1 ]]; then report_args+=(--smoke); fi
python3 "$root/bench/report.py" "${report_args[@]}"
echo "bench.sh: wrote $out/results.md and $out/ops.png" >&2
