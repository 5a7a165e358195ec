#!/usr/bin/env bash
# sign --out writes where a shell redirection would: into a device, a FIFO or a
# socket as it is, through a symbolic link to its target; a regular file is
# replaced by a new one that keeps its mode, owner and group; a file with more
# than one hard link is refused. Devices are made with mknod in the scratch
# folder (as root), never taken from the machine's own /dev.
# shellcheck source=tests/cli/cli_lib.sh
source "$(dirname "$0")/cli_lib.sh" "$1"
make_keys
printf 'signed text\n' >"$work/msg"
root=false
[[ $(id -u) -ne 0 ]] || root=true
owner() { stat -c %U:%G "$1"; }
inode() { stat -c %i "$1"; }
verifies() {
  openssl dgst -sha256 -verify "$work/ecpub.pem" -signature "$1" "$work/msg" >/dev/null
}

# Table: case | exit code | text on stderr (- for none). Each case makes its
# targets in an empty folder, $d, with --out at $d/out; "after" checks them.
before() {
  case $1 in
    null) mknod "$d/out" c 1 3 ;;
    full) mknod "$d/out" c 1 7 ;;
    fifo)
      mkfifo "$d/out"
      cat "$d/out" >"$d/read" &
      reader=$!
      ;;
    socket)
      python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$d/out"
      ;;
    link-file)
      printf 'old\n' >"$d/real"
      chmod 604 "$d/real"
      ln -s real "$d/out"
      ;;
    link-chain)
      mkdir "$d/sub"
      printf 'old\n' >"$d/sub/real"
      chmod 640 "$d/sub/real"
      ln -s sub/real "$d/mid"
      ln -s "$d/mid" "$d/out"
      ;;
    link-dangling) ln -s sub/new "$d/out" && mkdir "$d/sub" ;;
    link-null) mknod "$d/null" c 1 3 && ln -s null "$d/out" ;;
    link-dir) mkdir "$d/dir" && ln -s dir "$d/out" ;;
    link-loop) ln -s out "$d/out" ;;
    other-owner)
      printf 'old\n' >"$d/out"
      chown nobody:nogroup "$d/out"
      chmod 640 "$d/out"
      ;;
    hard-link)
      printf 'old\n' >"$d/out"
      ln "$d/out" "$d/other"
      ;;
  esac
  old_inode=$( [[ -e $d/out && ! -L $d/out ]] && inode "$d/out" || echo none)
}

after() {
  case $1 in
    null)
      check "$1: still a character device" test -c "$d/out"
      ;;
    full)
      check "$1: still a character device" test -c "$d/out"
      check "$1: nothing beside it" test "$(ls -A "$d")" = out
      ;;
    fifo)
      # A writer that never came would leave the reader waiting.
      [[ $rc -eq 0 ]] || : >"$d/out"
      wait "$reader"
      check "$1: still a FIFO" test -p "$d/out"
      check "$1: the reader got the signature" verifies "$d/read"
      ;;
    socket) check "$1: still a socket" test -S "$d/out" ;;
    link-file)
      check "$1: the link stays" test "$(readlink "$d/out")" = real
      check "$1: its target holds the signature" verifies "$d/real"
      check "$1: with the target's mode" test "$(stat -c %a "$d/real")" = 604
      check "$1: nothing else" test "$(ls -A "$d" | tr '\n' ' ')" = "out real "
      ;;
    link-chain)
      check "$1: both links stay" test "$(readlink "$d/out")" = "$d/mid" -a -L "$d/mid"
      check "$1: the last target holds the signature" verifies "$d/sub/real"
      check "$1: with its mode" test "$(stat -c %a "$d/sub/real")" = 640
      check "$1: nothing beside it" test "$(ls -A "$d/sub")" = real
      ;;
    link-dangling)
      check "$1: the link stays" test -L "$d/out"
      check "$1: its target is made, with the signature" verifies "$d/sub/new"
      ;;
    link-null)
      check "$1: the link stays" test "$(readlink "$d/out")" = null
      check "$1: its target is still a device" test -c "$d/null"
      ;;
    link-dir) check "$1: the folder is as it was" test -z "$(ls -A "$d/dir")" ;;
    other-owner)
      check "$1: the signature" verifies "$d/out"
      check "$1: a new file" test "$(inode "$d/out")" != "$old_inode"
      check "$1: the old owner and group" test "$(owner "$d/out")" = nobody:nogroup
      check "$1: the old mode" test "$(stat -c %a "$d/out")" = 640
      ;;
    hard-link)
      check "$1: the file is as it was" grep -q -x old "$d/out"
      check "$1: and still linked" test "$d/out" -ef "$d/other"
      check "$1: nothing beside it" test "$(ls -A "$d" | tr '\n' ' ')" = "other out "
      ;;
  esac
}

while IFS='|' read -r case want text; do
  [[ -z $case || $case == \#* ]] && continue
  if [[ $case == @(null|full|link-null|other-owner) ]] && ! $root; then
    echo "skipped $case: needs root"
    continue
  fi
  d=$work/case-$case
  mkdir "$d"
  before "$case"
  run sign --key "$work/ec.pk8" --in "$work/msg" --out "$d/out"
  last="$last ($case)"
  expect_rc "$want"
  if [[ $text == - ]]; then
    expect_err_lines 0
  else
    expect_err_lines 1
    expect_err "veilsmith sign: cannot write signature $d/out: ${text//@/$d}"
  fi
  after "$case"
done <<'TABLE'
null|0|-
full|3|no space left on device
fifo|0|-
socket|3|no such device or address
link-file|0|-
link-chain|0|-
link-dangling|0|-
link-null|0|-
link-dir|3|is a directory
link-loop|3|too many levels of symbolic links
other-owner|0|-
hard-link|3|it has 2 hard links, which replacing it would part; remove it first or give another name
TABLE

# /dev/stdout is a link through /proc to whatever stdout is: a pipe is written
# as a pipe, a regular file is replaced under its own name.
d=$work/stdout
mkdir "$d"
last="veilsmith sign --out /dev/stdout | cat"
rc=0
"$TOOL" sign --key "$work/ec.pk8" --in "$work/msg" --out /dev/stdout 2>"$work/err" |
  cat >"$d/piped" || rc=$?
expect_rc 0
check "--out /dev/stdout into a pipe" verifies "$d/piped"
run --stdout "$d/file" sign --key "$work/ec.pk8" --in "$work/msg" --out /dev/stdout
expect_rc 0
check "--out /dev/stdout onto a file" verifies "$d/file"
check "nothing beside that file" test "$(ls -A "$d" | tr '\n' ' ')" = "file piped "
finish
