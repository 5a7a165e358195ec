#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs them all: the C++ benchmark, then
# the JVM benchmark on JDK 17 and on JDK 25; then the same again built -m32, in
# the i386 JDK 17. bench/report.py hands the JVM benchmark its rows, judges the
# targets of bench/benchmarks.tsv and writes results.md and ops.png.
#
#   scripts/bench.sh [--smoke] [--no-build] [--build-dir DIR] [--m32-build-dir DIR] [--no-m32]
#                    [--out DIR]
#
# The 32-bit build goes to DIR-m32 beside the 64-bit one unless told otherwise
# (the bench-m32 preset's settings). With --no-build, the 32-bit part runs only
# if that build is there, so the tests' smoke run of a 64-bit tree passes by it.
#
# The full run writes docs/bench/; --smoke is a run of a few seconds that only
# keeps the whole chain working (its figures mean nothing) and writes into the
# build tree. The smoke run puts the VM under -Xcheck:jni and fails on any
# complaint about a native method, which HotSpot prints and still exits 0.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
smoke=0
build=1
build_dir=$root/build/bench
build32_dir=
m32=1
out=

while [[ $# -gt 0 ]]; do
  case "$1" in
    --smoke) smoke=1 ;;
    --no-build) build=0 ;;
    --build-dir) build_dir=$(realpath -m "$2"); shift ;;
    --m32-build-dir) build32_dir=$(realpath -m "$2"); shift ;;
    --no-m32) m32=0 ;;
    --out) out=$(realpath -m "$2"); shift ;;
    *) echo "bench.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done
build32_dir=${build32_dir:-$build_dir-m32}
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
jdk17_i386=${VEILSMITH_BENCH_JDK17_I386:-/usr/lib/jvm/java-17-openjdk-i386}
bcprov=/usr/share/java/bcprov.jar

if [[ $m32 == 1 && ! -x $jdk17_i386/bin/java ]]; then
  echo "bench.sh: no i386 JDK at $jdk17_i386; the 32-bit section stays empty" >&2
  m32=0
fi
# An emulator's speed says nothing of the device's: where the kernel runs no
# 32-bit code, no 32-bit figure is taken at all, rather than one under qemu.
if [[ $m32 == 1 ]] && [[ $("$root/scripts/i386.sh" mode) != native* ]]; then
  echo "bench.sh: this kernel runs no 32-bit x86 code, and figures under an emulator are no" \
    "target's; the 32-bit section stays empty" >&2
  m32=0
fi
if [[ $m32 == 1 && $build == 0 && ! -f $build32_dir/java/veilsmith_jvm_bench.jar ]]; then
  echo "bench.sh: no 32-bit benchmark build in $build32_dir; the 32-bit section stays empty" >&2
  m32=0
fi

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
  if [[ $m32 == 1 ]]; then
    (cd "$root" && cmake --preset bench-m32 -B "$build32_dir" \
      -DVEILSMITH_JDK_HOME="$jdk17_i386" >/dev/null)
    cmake --build "$build32_dir" --target veilsmith_cpp_bench veilsmith_jvm_bench
  fi
fi

uptime >"$raw/load_before.txt"

# C++ first, while the JVMs are not running.
cpp_args=(--benchmark_out_format=json)
if [[ $smoke == 1 ]]; then
  cpp_args+=(--benchmark_min_time=0.001 '--benchmark_filter=/(32|0)$')
else
  cpp_args+=(--benchmark_min_time=0.2 --benchmark_repetitions=5
    --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true)
fi
run_cpp() { # name build-dir
  echo "== C++ benchmark ($1)" >&2
  "$2/bin/veilsmith_cpp_bench" "${cpp_args[@]}" --benchmark_out="$raw/$1.json" >"$raw/$1.txt"
}
# The benchmarks of a C++ target missed in the run are run again, alone.
run_cpp_and_again() { # name build-dir where
  run_cpp "$1" "$2"
  if [[ $smoke == 1 ]]; then return; fi
  local filter
  filter=$(python3 "$root/bench/report.py" --root "$root" --cpp-misses "$raw/$1.json" --where "$3")
  if [[ -n $filter ]]; then
    echo "== C++ benchmark ($1), the missed targets' benchmarks again" >&2
    "$2/bin/veilsmith_cpp_bench" "${cpp_args[@]}" "--benchmark_filter=$filter" \
      --benchmark_out="$raw/$1-again.json" >"$raw/$1-again.txt"
  fi
}
# The bridges of signing and verification in instructions per call, counted
# under callgrind on the fake JNIEnv (the wall clock cannot resolve a floor's
# share of calls this long); the report reads the dumps.
count_instructions() { # name build-dir
  if ! command -v valgrind >/dev/null; then
    echo "bench.sh: no valgrind; the instruction counts stay empty" >&2
    return
  fi
  echo "== instructions ($1)" >&2
  local calls=100
  if [[ $smoke == 1 ]]; then calls=2; fi
  valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$raw/$1-instr.out" \
    "$2/bin/veilsmith_cpp_bench" --instructions "$calls" >"$raw/$1-instr.txt" 2>&1
}
run_cpp_and_again cpp "$build_dir" cpp
count_instructions cpp "$build_dir"

# The heap is committed and touched up front, so that what the resident size
# does over the memory rows is the natives' doing.
jvm_flags() { # build-dir
  local flags=(-Xms512m -Xmx512m -XX:+AlwaysPreTouch --enable-native-access=ALL-UNNAMED
    "-Djava.library.path=$1/lib/jni"
    -cp "$1/java/veilsmith_jvm_bench.jar:$1/java/veilsmith-tool.jar:$1/java/veilsmith.jar:$bcprov")
  if [[ $smoke == 1 ]]; then flags=(-Xcheck:jni "${flags[@]}"); fi
  printf '%s\n' "${flags[@]}"
}
mapfile -t jvm_flags < <(jvm_flags "$build_dir")
# The C++ benchmark's DSA key, so that both measure the same key, and the TLS
# server's keystore.
bench_args=(--data "$root/bench/data")
if [[ $smoke == 1 ]]; then
  bench_args+=(--smoke)
fi
python3 "$root/bench/report.py" --root "$root" --jvm-rows "$raw/rows.tsv"

run_jvm() { # name java_home rows extra-args...
  local name=$1 home=$2 rows=$3
  shift 3
  echo "== JVM benchmark on $name" >&2
  local rc=0
  "$home/bin/java" "${jvm_flags[@]}" com.quenvar.trovelis.bench.JvmBench "${bench_args[@]}" \
    --rows "$rows" --out "$raw/$name.tsv" "$@" >"$raw/$name.txt" 2>&1 || rc=$?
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

# A target missed in a run is measured again, its groups alone in a VM of their
# own, before the report calls it a miss.
# The smoke run does it for the first VM only, which keeps the path working.
run_jvm_and_again() { # name where java_home extra-args...
  local name=$1 where=$2 home=$3
  shift 3
  run_jvm "$name" "$home" "$raw/rows.tsv" "$@"
  if [[ $smoke == 1 && $name != jdk17 ]]; then return; fi
  python3 "$root/bench/report.py" --root "$root" --jvm-rows "$raw/$name-again.rows" \
    --rerun "$raw/$name.tsv" --where "$where"
  if [[ -s $raw/$name-again.rows ]]; then
    run_jvm "$name-again" "$home" "$raw/$name-again.rows" "$@"
  fi
}

run_jvm_and_again jdk17 jdk17 "$jdk17"
if [[ -x $jdk25/bin/java ]]; then
  # The memory rows are the same natives again; once is enough.
  run_jvm_and_again jdk25 jdk25 "$jdk25" --no-memory
else
  echo "bench.sh: no JDK 25 at $jdk25; its column stays empty" >&2
fi

# The target ABI: the same programs built -m32, the JVM side in the i386 VM.
if [[ $m32 == 1 ]]; then
  uptime >"$raw/load_i386.txt"
  run_cpp_and_again cpp-i386 "$build32_dir" cpp-m32
  count_instructions cpp-i386 "$build32_dir"
  mapfile -t jvm_flags < <(jvm_flags "$build32_dir")
  run_jvm_and_again jdk17-i386 i386 "$jdk17_i386"
  mapfile -t jvm_flags < <(jvm_flags "$build_dir")
fi

uptime >"$raw/load_after.txt"
echo "== report" >&2
report_args=(--raw "$raw" --out "$out" --root "$root")
if [[ $smoke == 1 ]]; then report_args+=(--smoke); fi
python3 "$root/bench/report.py" "${report_args[@]}"
echo "bench.sh: wrote $out/results.md and $out/ops.png" >&2
