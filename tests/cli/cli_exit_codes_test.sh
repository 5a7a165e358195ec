#!/usr/bin/env bash
# What each exit code means, command by command, with and without the natives;
# failures that are nobody's input (no natives, no memory, output that cannot be
# written) as one line and 3; inputs too large to hold refused with 2 before
# they are read, each limit at its value and one byte past it; --version naming
# the library's file; and --out replaced whole or left as it was, with the mode
# that a plain write gives.
# shellcheck source=tests/cli/cli_lib.sh
source "$(dirname "$0")/cli_lib.sh" "$1"
make_keys
printf 'signed text\n' >"$work/msg"
printf 'signed text!\n' >"$work/msg2"
openssl dgst -sha256 -sign "$work/dsa.pem" -out "$work/msg.sig" "$work/msg"
# Sparse: they cost no disk and are never read.
truncate -s 3G "$work/big"
truncate -s 40M "$work/40m"
truncate -s 12M "$work/12m"
mkdir "$work/nolib"
java_stand_in nolib "$work/nolib"
java_stand_in own
small_heap="${VEILSMITH_JAVA_OPTS:-} -Xmx32m"

expect_one_line() { expect_err_lines 1; }

# Table: exit code with the natives | without them | arguments. Without the
# natives a command that gets as far as running ends with 3 before it reads
# anything (once for each command); a usage error is found before that.
# "-": not run that way (cli_hex_demo runs the demo).
while IFS='|' read -r with without args; do
  [[ -z $with || $with == \#* ]] && continue
  args=${args//@/$work}
  if [[ $with != - ]]; then
    # shellcheck disable=SC2086  # the table's arguments are split on blanks
    run $args
    expect_rc "$with"
    [[ $with -lt 2 ]] || expect_names_command_once "${args%% *}"
  fi
  if [[ $without != - ]]; then
    # shellcheck disable=SC2086
    JAVA=$work/java_nolib run $args
    expect_rc "$without"
    expect_names_command_once "${args%% *}"
  fi
  if [[ $without == 3 ]]; then
    expect_one_line
    expect_err "the native library libveilsmith_jni.so did not load: java.lang.UnsatisfiedLinkError"
  fi
done <<'TABLE'
0|3|sign --key @/ec.pk8 --in @/msg --out @/sig
2|-|sign --key @/garbage --in @/msg
2|2|sign --in @/msg
0|-|verify --key @/dsapub.pem --sig @/msg.sig --in @/msg
1|3|verify --key @/dsapub.pem --sig @/msg.sig --in @/msg2
2|-|verify --key @/dsapub.pem --sig @/garbage --in @/msg
2|-|verify --key @/dsapub.pem
0|-|keytype --private @/ec.pk8
1|-|keytype --public @/ecpub.pem
2|3|keytype --public @/nope
0|3|hex @/msg
2|-|hex @/nope
0|-|unhex 00ff
2|3|unhex zz
-|3|demo
2|-|demo now
TABLE

# Output that cannot be written ends every command that writes with 3 and one
# line: a full device and a pipe whose reader has gone, for each. Table: what
# the line says could not be written | arguments.
while IFS='|' read -r what args; do
  [[ -z $what ]] && continue
  for sink in /dev/full closed; do
    reason="no space left on device"
    [[ $sink == closed ]] && reason="broken pipe"
    # shellcheck disable=SC2086  # the table's arguments are split on blanks
    run --stdout "$sink" ${args//@/$work}
    expect_rc 3
    expect_one_line
    expect_err "cannot write $what: $reason"
    expect_names_command_once "${args%% *}"
  done
done <<'TABLE'
signature to stdout|sign --key @/ec.pk8 --in @/msg
signature to stdout|sign --key @/ec.pk8 --in @/msg --out -
the verdict to stdout|verify --key @/dsapub.pem --sig @/msg.sig --in @/msg
the verdict to stdout|verify --key @/dsapub.pem --sig @/msg.sig --in @/msg2
the key type to stdout|keytype --private @/ec.pk8
the key type to stdout|keytype --public @/ecpub.pem
hex text to stdout|hex @/msg
bytes to stdout|unhex 00ff
the demo's table to stdout|demo
to stdout|--help
to stdout|--version
to stdout|help sign
TABLE

# Asking how to use it, or which version it is, needs no natives.
for args in --help "sign --help" "help verify" --version "hex --version"; do
  # shellcheck disable=SC2086
  JAVA=$work/java_nolib run $args
  expect_rc 0
  [[ ! -s $work/err ]] || fail "something on stderr"
done
expect_version
expect_out "native library: unavailable: the native library libveilsmith_jni.so did not load: java.lang.UnsatisfiedLinkError"
# With them, --version names the file that the launcher's library path gave.
JAVA=$work/java_own run --version
expect_rc 0
expect_version
check "the launcher gave a library path" test -s "$work/java_own.libpath"
check "--version names the loaded libveilsmith_jni.so" \
  test "$(sed -n 's/^native library: //p' "$work/out")" -ef \
  "$(head -n 1 "$work/java_own.libpath")/libveilsmith_jni.so"

# Too large to hold: refused with 2 before reading, whether one array cannot
# hold it (3 GiB) or the heap cannot (40 MiB in 32); stdin, whose parts are
# joined into a copy, up to a third of the heap, and read only until that has
# passed, as an endless /dev/zero shows.
# "large": a heap larger than one array, if the VM takes it (a 32-bit one does not).
VEILSMITH_JAVA_OPTS="${VEILSMITH_JAVA_OPTS:-} -Xmx4g" run --version
large_heap=$rc
while IFS='|' read -r heap text args; do
  [[ -z $heap ]] && continue
  opts=${VEILSMITH_JAVA_OPTS:-}
  [[ $heap == small ]] && opts=$small_heap
  if [[ $heap == large ]]; then
    [[ $large_heap -eq 0 ]] || continue
    opts="$opts -Xmx4g"
  fi
  # shellcheck disable=SC2086
  VEILSMITH_JAVA_OPTS=$opts run ${args//@/$work}
  expect_rc 2
  expect_err "${text//@/$work}"
  expect_one_line
done <<'TABLE'
default|input @/big: 3221225472 bytes, more than the|verify --key @/dsapub.pem --sig @/msg.sig --in @/big
large|input @/big: 3221225472 bytes, more than the 2147483639 bytes the tool can read (the most one Java array holds)|hex @/big
default|key file @/big: 3221225472 bytes, more than|keytype --public @/big
small|input @/40m: 41943040 bytes, more than the|hex @/40m
small|(the Java heap;|sign --key @/ec.pk8 --in @/40m
small|input from stdin: more than the|--stdin /dev/zero hex
small|(a third of the Java heap;|--stdin /dev/zero sign --key @/ec.pk8
TABLE

# Each limit at exactly its value and one byte past it, in a 32 MiB heap whose
# size the VM itself reports (a program of its own with the tool's options).
# A file is held to the heap: at the heap's size it is read and the heap runs
# out (3), one byte more is refused; a file past stdin's limit is read. stdin is
# held to a third of the heap: read whole at it, refused one byte past it.
cat >"$work/Heap.java" <<'JAVA'
public class Heap {
  public static void main(String[] args) {
    System.out.println(Runtime.getRuntime().maxMemory());
  }
}
JAVA
# shellcheck disable=SC2086  # a list of VM options
heap=$("$(launcher_java)" $small_heap "$work/Heap.java")
check "the VM reports its heap ($heap)" test "$heap" -gt 0
# shellcheck disable=SC2034  # the table's sizes name it
stdin_limit=$((heap / 3))
while IFS='|' read -r from size want text; do
  [[ -z $from ]] && continue
  size=$((size))
  rm -f "$work/limit.bin" "$work/limit.sig"
  truncate -s "$size" "$work/limit.bin"
  args=(sign --key "$work/ec.pk8" --out "$work/limit.sig")
  if [[ $from == file ]]; then
    VEILSMITH_JAVA_OPTS=$small_heap run "${args[@]}" --in "$work/limit.bin"
  else
    VEILSMITH_JAVA_OPTS=$small_heap run --stdin "$work/limit.bin" "${args[@]}"
  fi
  last="$last ($from of $size bytes)"
  expect_rc "$want"
  if [[ $want -eq 0 ]]; then
    check "$from of $size bytes: signed" test -s "$work/limit.sig"
  else
    expect_one_line
    text=$(eval "printf '%s' \"$text\"")
    expect_err "${text//@/$work}"
  fi
done <<'TABLE'
file|heap|3|veilsmith sign: out of memory
file|heap + 1|2|input @/limit.bin: $((heap + 1)) bytes, more than the $heap bytes
file|heap / 2 + 1|0|
stdin|stdin_limit|0|
stdin|stdin_limit + 1|2|input from stdin: more than the $stdin_limit bytes
TABLE

# Within the limit but past the heap: 12 MiB fits the limit of a 32 MiB heap,
# and its hex text does not. One line, exit 3.
VEILSMITH_JAVA_OPTS=$small_heap run hex "$work/12m"
expect_rc 3
expect_err "veilsmith hex: out of memory (Java heap space"
expect_one_line
expect_quiet_stdout

# --out is replaced whole or not at all: after a replacement it is a new file
# (another inode; a tool that wrote --out in place would keep the old one),
# after a failure the old file with its old bytes.
# A new file has the mode that a plain write gives under the umask, a replaced
# one the old file's (0640 here). --out naming a folder, empty or not, leaves it
# as it was, and no temporary file beside it.
# Table: exit code | java (own or nolib) | what --out is beforehand (old, none,
# dir or empty, a folder) | umask | arguments.
mkdir "$work/outdir"
while IFS='|' read -r want java old mask args; do
  [[ -z $want ]] && continue
  rm -rf "$work/outdir/"* "$work/outdir/".[!.]*
  old_inode=none
  saved_mask=$(umask)
  umask "$mask"
  case $old in
    old)
      printf 'old signature\n' >"$work/outdir/sig"
      chmod 640 "$work/outdir/sig"
      old_inode=$(stat -c %i "$work/outdir/sig")
      wanted_mode=640
      ;;
    dir | empty)
      mkdir "$work/outdir/sig"
      [[ $old == empty ]] || : >"$work/outdir/sig/keep"
      ;;
    none)
      : >"$work/plain"
      wanted_mode=$(stat -c %a "$work/plain")
      rm "$work/plain"
      ;;
  esac
  # shellcheck disable=SC2086
  JAVA=$work/java_$java run ${args//@/$work} --out "$work/outdir/sig"
  umask "$saved_mask"
  last="$last (umask $mask, --out $old)"
  expect_rc "$want"
  if [[ $want -eq 0 ]]; then
    check "the new signature verifies" openssl dgst -sha256 -verify "$work/ecpub.pem" \
      -signature "$work/outdir/sig" "$work/msg" >/dev/null
    check "--out is a new file" test "$(stat -c %i "$work/outdir/sig")" != "$old_inode"
    check "only the signature in the folder" test "$(ls -A "$work/outdir")" = sig
    check "--out has mode $wanted_mode" test "$(stat -c %a "$work/outdir/sig")" = "$wanted_mode"
  elif [[ $old == old ]]; then
    check "--out is the old file, untouched" \
      test "$(stat -c %i "$work/outdir/sig")" = "$old_inode" -a "$(cat "$work/outdir/sig")" = 'old signature'
    check "nothing else in the folder" test "$(ls -A "$work/outdir")" = sig
  elif [[ $old == dir || $old == empty ]]; then
    expect_one_line
    expect_err "cannot write signature $work/outdir/sig: is a directory"
    check "the folder named by --out is as it was" \
      test "$(ls -A "$work/outdir/sig")" = "$([[ $old == empty ]] || echo keep)"
    check "nothing beside the folder" test "$(ls -A "$work/outdir")" = sig
  else
    check "no --out and nothing else after a failure" test -z "$(ls -A "$work/outdir")"
  fi
done <<'TABLE'
0|own|old|022|sign --key @/ec.pk8 --in @/msg
0|own|none|022|sign --key @/ec.pk8 --in @/msg
0|own|none|002|sign --key @/ec.pk8 --in @/msg
0|own|none|077|sign --key @/ec.pk8 --in @/msg
3|own|dir|022|sign --key @/ec.pk8 --in @/msg
3|own|empty|022|sign --key @/ec.pk8 --in @/msg
2|own|old|022|sign --key @/garbage --in @/msg
2|own|old|022|sign --key @/ec.pk8 --in @/nope
2|own|old|022|sign --key @/ec.pk8 --in @/big
2|own|none|022|sign --key @/ec.pk8 --in @/big
2|own|old|022|sign --key @/ec.pk8 --in @/msg --bogus
3|nolib|old|022|sign --key @/ec.pk8 --in @/msg
3|nolib|none|022|sign --key @/ec.pk8 --in @/msg
TABLE
finish
