#!/usr/bin/env bash
# Exit codes and messages of every command on bad input, and nothing left
# half-written when a command fails.
# shellcheck source=tests/cli/cli_lib.sh
source "$(dirname "$0")/cli_lib.sh" "$1"
make_keys
printf 'signed text\n' >"$work/msg"
openssl dgst -sha256 -sign "$work/dsa.pem" -out "$work/msg.sig" "$work/msg"
# EC keys on curves that are not served: a prime one under 224 bits, a binary one.
for curve in P-192 sect283k1; do
  openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:$curve -out "$work/$curve.pem" 2>/dev/null
done
# The served curves as sign --help lists them, for the message that refuses the others.
VEILSMITH_JAVA_OPTS="${VEILSMITH_JAVA_OPTS:-} -Dpicocli.usage.width=1000" run sign --help
served=$(sed -n "s/^The key's curve is one of: \(.*\)\.$/\1/p" "$work/out")
for curve in "secp224r1 (P-224)" "secp256r1 (P-256)" secp256k1 brainpoolP512r1; do
  [[ ", $served," == *", $curve,"* ]] || fail "sign --help lists no curve $curve"
done
[[ $served != *secp192r1* && $served != *sect* ]] || fail "sign --help lists a curve not served"

# The tool's own usage.
for help in --help -h help; do
  run $help
  expect_rc 0
  expect_out "Usage: veilsmith COMMAND"
  expect_out "Exit codes:"
done
for version in --version -V; do
  run $version
  expect_rc 0
  expect_version
done
for cmd in sign verify keytype hex unhex demo; do
  run "$cmd" --help
  expect_rc 0
  expect_out "Usage: veilsmith $cmd"
  expect_out "Exit codes:"
  run help "$cmd"
  expect_rc 0
  expect_out "Usage: veilsmith $cmd"
  for version in --version -V; do
    run "$cmd" $version
    expect_rc 0
    expect_version
  done
done

# Table: expected exit code, or "u" for a usage error | text on stderr |
# arguments. A usage error is picocli's words on one line, its suggestions
# included, then a line that points at the command's help (expect_usage_error);
# any other error is one line. Every error names its command once, on its first
# line, and no temporary file.
mkdir "$work/full"
: >"$work/full/keep"
: >"$work/secret"
chmod 000 "$work/secret"
while IFS='|' read -r want text args; do
  [[ -z $want || $want == \#* ]] && continue
  args=${args//@/$work}
  # shellcheck disable=SC2086  # the table's arguments are split on blanks
  run --unprivileged $args
  if [[ $want == u ]]; then
    expect_usage_error "${args%% *}"
  else
    expect_rc "$want"
    expect_err_lines 1
  fi
  text=${text//\$served/$served}
  expect_err "${text//@/$work}"
  expect_names_command_once "${args%% *}"
  ! grep -a -q -F '.tmp' "$work/err" || fail "stderr names a temporary file"
done <<'TABLE'
u|veilsmith: Missing required subcommand|
u|veilsmith: Unmatched argument at index 0: 'frobnicate'|frobnicate
u|veilsmith: Unknown subcommand 'frobnicate'.|help frobnicate
u|Missing required option: '--key=KEY'|sign --in @/msg
u|Unknown options: '--bogus', 'x'|sign --bogus x
u|Missing required parameter for option '--key' (KEY)|sign --key
u|option '--key' (KEY) should be specified only once|sign --key @/ec.pk8 --key @/ec.pk8
u|Unmatched argument at index 3: 'extra'|sign --key @/ec.pk8 extra
u|Invalid value for option '--key': an empty value, not a file name|sign --key= --in @/msg
u|Invalid value for option '--in': an empty value, not a file name|sign --key @/ec.pk8 --in=
u|Invalid value for option '--out': an empty value, not a file name|sign --key @/ec.pk8 --out=
u|Invalid value for option '--sig': an empty value, not a file name|verify --key @/dsapub.pem --sig= --in @/msg
u|Invalid value for option '--public': an empty value, not a file name|keytype --public=
2|cannot read key file @/nope.pk8: no such file|sign --key @/nope.pk8 --in @/msg
2|cannot read key file @: is a directory|sign --key @/ --in @/msg
2|cannot read key file @/secret: permission denied|sign --key @/secret --in @/msg
2|cannot read key file @/msg/ec.pk8: not a directory|sign --key @/msg/ec.pk8 --in @/msg
2|not an EC private key|sign --key @/garbage --in @/msg
2|not an EC private key|sign --key @/dsa.pk8 --in @/msg
2|no PEM "PRIVATE KEY" block|sign --key @/ecpub.pem --in @/msg
2|openssl pkcs8 -topk8|sign --key @/ec_sec1.pem --in @/msg
2|not an EC private key|sign --key @/rsa.pem --in @/msg
2|@/P-192.pem: not an EC private key (PKCS#8) that can be used: its curve secp192r1 |sign --key @/P-192.pem --in @/msg
2|(1.2.840.10045.3.1.1) is not one VeilSmith serves (it serves $served)|sign --key @/P-192.pem --in @/msg
2|@/sect283k1.pem: not an EC private key (PKCS#8) that can be used: its curve sect283k1 |sign --key @/sect283k1.pem --in @/msg
2|(1.3.132.0.16) is not one VeilSmith serves (it serves $served)|sign --key @/sect283k1.pem --in @/msg
2|cannot read input @/nope: no such file|sign --key @/ec.pk8 --in @/nope
2|cannot read input @/secret: permission denied|sign --key @/ec.pk8 --in @/secret
2|cannot read input @/full: is a directory|hex @/full
3|cannot write signature @/no/such/dir/sig: no such directory|sign --key @/ec.pk8 --in @/msg --out @/no/such/dir/sig
3|cannot write signature @/full: is a directory|sign --key @/ec.pk8 --in @/msg --out @/full
3|cannot write signature @/msg/sig: not a directory|sign --key @/ec.pk8 --in @/msg --out @/msg/sig
u|Missing required option: '--sig=SIG'|verify --key @/dsapub.pem --in @/msg
u|Missing required option: '--key=KEY'|verify --sig @/msg.sig --in @/msg
2|cannot read signature @/nope: no such file|verify --key @/dsapub.pem --sig @/nope --in @/msg
2|cannot read signature @/secret: permission denied|verify --key @/dsapub.pem --sig @/secret --in @/msg
2|no such file|verify --key @/nope --sig @/msg.sig --in @/msg
2|no such file|verify --key @/dsapub.pem --sig @/msg.sig --in @/nope
2|not a DSA public key|verify --key @/ecpub.pem --sig @/msg.sig --in @/msg
2|not a DSA public key|verify --key @/rsapub.pem --sig @/msg.sig --in @/msg
2|not a DSA public key|verify --key @/garbage --sig @/msg.sig --in @/msg
2|no PEM "PUBLIC KEY" block|verify --key @/dsa.pem --sig @/msg.sig --in @/msg
2|not a readable DSA signature|verify --key @/dsapub.pem --sig @/garbage --in @/msg
2|not a readable DSA signature|verify --key @/dsapub.pem --sig @/msg --in @/msg
u|Missing required argument (specify one of these): (--public=FILE|keytype
u|--public=FILE, --private=FILE are mutually exclusive (specify only one)|keytype --public @/dsapub.pem --private @/ec.pk8
2|no such file|keytype --public @/nope
2|cannot read key file @/secret: permission denied|keytype --private @/secret
u|Unknown options: '--key', '|keytype --key @/ec.pk8
2|no such file|hex @/nope
u|Unmatched argument at index 2: '|hex @/msg @/msg
2|not hex text|unhex zz
2|not hex text|unhex abc
2|not hex text|unhex 0x00
u|Unmatched argument at index 2: '11'|unhex 00 11
u|Unmatched argument at index 1: 'now'|demo now
u|Unknown option: '--bogus'|--bogus
u|Unknown option: '--bogus=1'|sign --key @/ec.pk8 --bogus=1
u|Unknown option: '-x'|hex -x
u|Missing required parameter for option '--public' (FILE)|keytype --public
u|Missing required parameter for option '--in' (FILE)|sign --in
u|option '--sig' (SIG) should be specified only once|verify --key @/dsapub.pem --sig @/msg.sig --sig=@/msg.sig
u|Did you mean: verify?|verfy --key @/dsapub.pem
u|Did you mean: sign?|sgn
u|Unmatched arguments from index 0: 'sgin', '--key', '@/ec.pk8'. Did you mean: sign?|sgin --key @/ec.pk8
u|Did you mean: keytype?|keytpye --public @/dsapub.pem
u|Possible solutions: --verbose, --version|--verison
u|Possible solutions: --help|hex --hepl
u|Possible solutions: --out|sign --key @/ec.pk8 --ou @/sig
u|Possible solutions: --key|sign --keys @/ec.pk8 --in @/msg
u|Unknown options: '--kye', '@/ec.pk8'. Possible solutions: --key|sign --kye @/ec.pk8 --in @/msg
u|Possible solutions: --public|keytype --pubilc @/dsapub.pem
TABLE
chmod 600 "$work/secret"

# An argument that starts with "@" is taken as it stands, never as a file of
# arguments: read as one, this file would make the command succeed.
printf '00\n' >"$work/args"
run unhex "@$work/args"
expect_rc 2
expect_err "not hex text"

# Key types: unknown keys answer VSKeyUnknown with exit 1.
while IFS='|' read -r want name args; do
  [[ -z $want ]] && continue
  # shellcheck disable=SC2086
  run ${args//@/$work}
  expect_rc "$want"
  expect_out_is "$name"
done <<'TABLE'
0|VSDSAPublic|keytype --public @/dsapub.pem
0|VSDSAPublic|keytype --public=@/dsapub.der
1|VSKeyUnknown|keytype --public @/ecpub.pem
1|VSKeyUnknown|keytype --public @/rsapub.pem
1|VSKeyUnknown|keytype --public @/garbage
0|VSECCPrivate|keytype --private @/ec.pk8
0|VSECCPrivate|keytype --private @/ec.pem
1|VSKeyUnknown|keytype --private @/dsa.pk8
1|VSKeyUnknown|keytype --private @/rsa.pem
1|VSKeyUnknown|keytype --private @/garbage
TABLE

# A failed sign leaves an existing --out file as it was and no temp file beside it.
mkdir "$work/outdir"
printf 'old signature\n' >"$work/outdir/sig"
run sign --key "$work/garbage" --in "$work/msg" --out "$work/outdir/sig"
expect_rc 2
check "the old --out file is untouched" grep -q -x 'old signature' "$work/outdir/sig"
run sign --key "$work/ec.pk8" --in "$work/nope" --out "$work/outdir/sig"
expect_rc 2
check "the old --out file is untouched after a missing input" \
  grep -q -x 'old signature' "$work/outdir/sig"
check "no temp file left after failures" test "$(ls -A "$work/outdir")" = sig
# A read-only folder: the signature cannot be written, the old one stays, and
# nothing appears beside it.
mkdir "$work/ro"
printf 'old signature\n' >"$work/ro/sig"
chmod a-w "$work/ro"
run --unprivileged sign --key "$work/ec.pk8" --in "$work/msg" --out "$work/ro/sig"
expect_rc 3
expect_err_lines 1
expect_err "veilsmith sign: cannot write signature $work/ro/sig: permission denied"
check "the old signature in a read-only folder is whole" grep -q -x 'old signature' "$work/ro/sig"
check "nothing else in the read-only folder" test "$(ls -A "$work/ro")" = sig
chmod u+w "$work/ro"
# "--out -" is stdout, not a file named "-".
mkdir "$work/here"
cd "$work/here"
run sign --key "$work/ec.pk8" --in "$work/msg" --out -
cd - >/dev/null
expect_rc 0
check "no file named - with --out -" test -z "$(ls -A "$work/here")"
check "--out - writes the signature to stdout" openssl dgst -sha256 -verify "$work/ecpub.pem" \
  -signature "$work/out" "$work/msg" >/dev/null
# A good sign replaces the old file whole and leaves nothing else.
run sign --key "$work/ec.pk8" --in "$work/msg" --out "$work/outdir/sig"
expect_rc 0
check "the new signature verifies" openssl dgst -sha256 -verify "$work/ecpub.pem" \
  -signature "$work/outdir/sig" "$work/msg" >/dev/null
check "only the signature in the folder" test "$(ls -A "$work/outdir")" = sig

# Without the native library the tool says so and exits 3: a stand-in java
# that points java.library.path at an empty folder.
mkdir "$work/nolib"
java_stand_in nolib "$work/nolib"
JAVA=$work/java_nolib run hex "$work/msg"
expect_rc 3
expect_err "the native library libveilsmith_jni.so did not load"

# With the facade's library but not the provider's, the tool names the one
# that is missing.
mkdir "$work/facadeonly"
ln -s "$(dirname "$TOOL")/../lib/jni/libveilsmith_jni.so" "$work/facadeonly/"
java_stand_in facadeonly "$work/facadeonly"
JAVA=$work/java_facadeonly run hex "$work/msg"
expect_rc 3
expect_err_lines 1
expect_err "VeilSmith is unavailable: the native library libveilsmith_provider_jni.so did not load"

# The natives' log lines reach stderr only with --verbose, before or after the
# command; the tool's own line is there either way. Table: exit code | the
# native's log tag | the tool's line on stderr, or - for none | arguments.
: >"$work/empty"
while IFS='|' read -r want tag own args; do
  [[ -z $want ]] && continue
  args=${args//@/$work}
  # shellcheck disable=SC2086  # the table's arguments are split on blanks
  run $args
  expect_rc "$want"
  if [[ $own == - ]]; then
    expect_err_lines 0
  else
    expect_err_lines 1
    expect_err "${own//@/$work}"
  fi
  for verbose in "--verbose ${args}" "${args} --verbose"; do
    # shellcheck disable=SC2086
    run $verbose
    expect_rc "$want"
    grep -a -q -E "^$tag E [0-9]{2}-[0-9]{2} " "$work/err" || fail "no $tag line with --verbose"
    [[ $own == - ]] || expect_err "${own//@/$work}"
  done
done <<'TABLE'
2|VSDSAJNI|veilsmith verify: @/empty: not a readable DSA signature (DER)|verify --key @/dsapub.pem --sig @/empty --in @/msg
1|VSAsymKeyFactoryJNI|-|keytype --public @/garbage
1|VSAsymKeyFactoryJNI|-|keytype --private @/garbage
TABLE
# A fatal line reaches stderr with or without --verbose: it is the one word on
# why the VM ends. A malloc that refuses large blocks makes the native's copy
# of a 80 MiB input fail, and the natives end the process (SIGABRT, 134). The
# input comes on stdin, which is read in small blocks: a file is read through
# one direct buffer of its size, which that malloc would refuse first.
fatal=$(awk -v want=logcat -v native=any -v key=outOfMemory -f "$VEILSMITH_LISTS_AWK" \
  "$VEILSMITH_EXPECTED_LOG_LINES_TSV")
truncate -s 80M "$work/80m"
for verbose in "" --verbose; do
  # shellcheck disable=SC2086  # no word, or one
  LD_PRELOAD=$VEILSMITH_MALLOC_REFUSAL VEILSMITH_JAVA_OPTS="${VEILSMITH_JAVA_OPTS:-} -Xmx512m" \
    run --stdin "$work/80m" sign $verbose --key "$work/ec.pk8" --out "$work/80m.sig"
  last="$last (malloc refusing 64 MiB)"
  expect_rc 134
  grep -a -q -E "^${fatal%% *} F [0-9]{2}-[0-9]{2} .*${fatal#* F }" "$work/err" ||
    fail "no fatal line: $fatal"
done
check "no signature after the fatal end" test ! -e "$work/80m.sig"
# After "--" the word --verbose is an argument: hex reads a file of that name.
mkdir "$work/dashes"
printf 'AB' >"$work/dashes/--verbose"
cd "$work/dashes"
run hex -- --verbose
cd - >/dev/null
expect_rc 0
expect_out_is 4142
expect_err_lines 0
# sign writes no binary to a terminal, and says so before it waits for stdin;
# with --out it writes the file, and a pipe takes the signature (above).
for out in "" "--out -"; do
  # shellcheck disable=SC2086  # no word, or two
  run_on_terminal sign --key "$work/ec.pk8" $out
  expect_rc 2
  expect_err_lines 1
  expect_err "veilsmith sign: will not write a binary signature to a terminal; give --out SIG"
done
# Nor does unhex, from an argument or before it waits for stdin.
for args in 4142 "" -; do
  # shellcheck disable=SC2086  # one word, or none
  run_on_terminal unhex $args
  expect_rc 2
  expect_err_lines 1
  expect_err "veilsmith unhex: will not write binary bytes to a terminal; send stdout to a file or a pipe"
done
run_on_terminal sign --key "$work/ec.pk8" --in "$work/msg" --out "$work/tty.sig"
expect_rc 0
check "sign on a terminal writes --out" openssl dgst -sha256 -verify "$work/ecpub.pem" \
  -signature "$work/tty.sig" "$work/msg" >/dev/null

# verify's verdicts and their words.
run verify --key "$work/dsapub.pem" --sig "$work/msg.sig" --in "$work/msg"
expect_rc 0
expect_out_is "Verified OK"
printf 'signed text!\n' >"$work/msg2"
run verify --key "$work/dsapub.pem" --sig "$work/msg.sig" --in "$work/msg2"
expect_rc 1
expect_out_is "Verification FAILED: the signature does not hold"
finish
