#!/usr/bin/env bash
# Exit codes and messages of every command on bad input, and nothing left
# half-written when a command fails.
# shellcheck source=tests/cli/cli_lib.sh
source "$(dirname "$0")/cli_lib.sh" "$1"
make_keys
printf 'signed text\n' >"$work/msg"
openssl dgst -sha256 -sign "$work/dsa.pem" -out "$work/msg.sig" "$work/msg"

# The tool's own usage.
run
expect_rc 2
expect_err "usage: veilsmith COMMAND"
for help in --help -h help; do
  run $help
  expect_rc 0
  expect_out "usage: veilsmith COMMAND"
  expect_out "Exit codes:"
done
run frobnicate
expect_rc 2
expect_err "veilsmith: Unmatched argument at index 0: 'frobnicate'"
expect_err "usage: veilsmith COMMAND"
run help frobnicate
expect_rc 2
for version in --version -V; do
  run $version
  expect_rc 0
  expect_version
done
for cmd in sign verify keytype hex unhex demo; do
  run "$cmd" --help
  expect_rc 0
  expect_out "usage: veilsmith $cmd"
  expect_out "Exit codes:"
  run help "$cmd"
  expect_rc 0
  expect_out "usage: veilsmith $cmd"
  for version in --version -V; do
    run "$cmd" $version
    expect_rc 0
    expect_version
  done
done

# Table: expected exit code | text on stderr | arguments (one line each). The
# usage errors are picocli's own words, suggestions included, and every error
# names its command once, on its first line.
while IFS='|' read -r want text args; do
  [[ -z $want || $want == \#* ]] && continue
  args=${args//@/$work}
  # shellcheck disable=SC2086  # the table's arguments are split on blanks
  run $args
  expect_rc "$want"
  expect_err "$text"
  expect_names_command_once "${args%% *}"
done <<'TABLE'
2|Missing required option: '--key=KEY'|sign --in @/msg
2|Unknown options: '--bogus', 'x'|sign --bogus x
2|Missing required parameter for option '--key' (KEY)|sign --key
2|option '--key' (KEY) should be specified only once|sign --key @/ec.pk8 --key @/ec.pk8
2|Unmatched argument at index 3: 'extra'|sign --key @/ec.pk8 extra
2|no such file|sign --key @/nope.pk8 --in @/msg
2|is a directory|sign --key @ --in @/msg
2|not an EC private key|sign --key @/garbage --in @/msg
2|not an EC private key|sign --key @/dsa.pk8 --in @/msg
2|no PEM "PRIVATE KEY" block|sign --key @/ecpub.pem --in @/msg
2|openssl pkcs8 -topk8|sign --key @/ec_sec1.pem --in @/msg
2|not an EC private key|sign --key @/rsa.pem --in @/msg
2|no such file|sign --key @/ec.pk8 --in @/nope
2|no such directory|sign --key @/ec.pk8 --in @/msg --out @/no/such/dir/sig
2|Missing required option: '--sig=SIG'|verify --key @/dsapub.pem --in @/msg
2|Missing required option: '--key=KEY'|verify --sig @/msg.sig --in @/msg
2|no such file|verify --key @/dsapub.pem --sig @/nope --in @/msg
2|no such file|verify --key @/nope --sig @/msg.sig --in @/msg
2|no such file|verify --key @/dsapub.pem --sig @/msg.sig --in @/nope
2|not a DSA public key|verify --key @/ecpub.pem --sig @/msg.sig --in @/msg
2|not a DSA public key|verify --key @/rsapub.pem --sig @/msg.sig --in @/msg
2|not a DSA public key|verify --key @/garbage --sig @/msg.sig --in @/msg
2|no PEM "PUBLIC KEY" block|verify --key @/dsa.pem --sig @/msg.sig --in @/msg
2|not a readable DSA signature|verify --key @/dsapub.pem --sig @/garbage --in @/msg
2|not a readable DSA signature|verify --key @/dsapub.pem --sig @/msg --in @/msg
2|Missing required argument (specify one of these): (--public=FILE|keytype
2|--public=FILE, --private=FILE are mutually exclusive (specify only one)|keytype --public @/dsapub.pem --private @/ec.pk8
2|no such file|keytype --public @/nope
2|Unknown options: '--key', '|keytype --key @/ec.pk8
2|no such file|hex @/nope
2|Unmatched argument at index 2: '|hex @/msg @/msg
2|not hex text|unhex zz
2|not hex text|unhex abc
2|not hex text|unhex 0x00
2|Unmatched argument at index 2: '11'|unhex 00 11
2|Unmatched argument at index 1: 'now'|demo now
2|Unknown option: '--bogus'|--bogus
2|Unknown option: '--bogus=1'|sign --key @/ec.pk8 --bogus=1
2|Unknown option: '-x'|hex -x
2|Missing required parameter for option '--public' (FILE)|keytype --public
2|Missing required parameter for option '--in' (FILE)|sign --in
2|option '--sig' (SIG) should be specified only once|verify --key @/dsapub.pem --sig @/msg.sig --sig=@/msg.sig
2|Did you mean: verify?|verfy --key @/dsapub.pem
2|Possible solutions: --version|--verison
2|Possible solutions: --help|hex --hepl
2|Possible solutions: --out|sign --key @/ec.pk8 --ou @/sig
2|Possible solutions: --key|sign --keys @/ec.pk8 --in @/msg
TABLE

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
# A read-only folder: the signature cannot be written, and nothing appears.
mkdir "$work/ro"
chmod a-w "$work/ro"
if [[ ! -w "$work/ro" ]]; then  # root writes anywhere; the check means nothing then
  run sign --key "$work/ec.pk8" --in "$work/msg" --out "$work/ro/sig"
  expect_rc 2
  expect_err "cannot write signature"
  check "nothing written into a read-only folder" test -z "$(ls -A "$work/ro")"
fi
chmod u+w "$work/ro"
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

# verify's verdicts and their words.
run verify --key "$work/dsapub.pem" --sig "$work/msg.sig" --in "$work/msg"
expect_rc 0
expect_out_is "Verified OK"
printf 'signed text!\n' >"$work/msg2"
run verify --key "$work/dsapub.pem" --sig "$work/msg.sig" --in "$work/msg2"
expect_rc 1
expect_out_is "Verification FAILED: the signature does not hold"
finish
