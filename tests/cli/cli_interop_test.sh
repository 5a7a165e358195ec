#!/usr/bin/env bash
# The tool against the openssl command: its ECDSA signatures verify there, and
# openssl's DSA signatures verify here; keys as PEM and as DER.
# shellcheck source=tests/cli/cli_lib.sh
source "$(dirname "$0")/cli_lib.sh" "$1"
make_keys
head -c 100000 /dev/urandom >"$work/data"
printf 'a short message\n' >"$work/msg"
: >"$work/empty"

# ECDSA: signed by the tool, verified by openssl.
for key in ec.pk8 ec.pem; do
  for input in data msg empty; do
    run sign --key "$work/$key" --in "$work/$input" --out "$work/$input.$key.sig"
    expect_rc 0
    expect_quiet_stdout
    check "openssl verifies the $key signature over $input" \
      openssl dgst -sha256 -verify "$work/ecpub.pem" -signature "$work/$input.$key.sig" \
      "$work/$input" >/dev/null
  done
done
# From stdin to stdout, binary.
run --stdin "$work/data" sign --key "$work/ec.pk8"
expect_rc 0
cp "$work/out" "$work/stdin.sig"
check "openssl verifies a signature written to stdout" \
  openssl dgst -sha256 -verify "$work/ecpub.pem" -signature "$work/stdin.sig" "$work/data" \
  >/dev/null
# Tampered data does not verify in openssl either.
printf 'a short messagE\n' >"$work/msg.tampered"
# shellcheck disable=SC2016  # $1.. belong to the inner shell
check "openssl rejects the signature over tampered data" \
  bash -c '! openssl dgst -sha256 -verify "$1" -signature "$2" "$3" >/dev/null 2>&1' _ \
  "$work/ecpub.pem" "$work/msg.ec.pk8.sig" "$work/msg.tampered"

# DSA: signed by openssl, verified by the tool.
for input in data msg empty; do
  openssl dgst -sha256 -sign "$work/dsa.pem" -out "$work/$input.dsa.sig" "$work/$input"
done
for key in dsapub.pem dsapub.der; do
  for input in data msg empty; do
    run verify --key "$work/$key" --sig "$work/$input.dsa.sig" --in "$work/$input"
    expect_rc 0
    expect_out_is "Verified OK"
  done
  run --stdin "$work/msg" verify --key "$work/$key" --sig "$work/msg.dsa.sig"
  expect_rc 0
  expect_out_is "Verified OK"
  # Tampered data, and another message's signature: exit 1.
  run verify --key "$work/$key" --sig "$work/msg.dsa.sig" --in "$work/msg.tampered"
  expect_rc 1
  expect_out "FAILED"
  run verify --key "$work/$key" --sig "$work/data.dsa.sig" --in "$work/msg"
  expect_rc 1
done
# A bit flipped in the last byte of the signature (the low byte of s).
python3 - "$work/msg.dsa.sig" "$work/msg.flipped.sig" <<'PY'
import sys
b = bytearray(open(sys.argv[1], "rb").read())
b[-1] ^= 1
open(sys.argv[2], "wb").write(b)
PY
run verify --key "$work/dsapub.pem" --sig "$work/msg.flipped.sig" --in "$work/msg"
expect_rc 1
# A DSA key of another pair.
openssl genpkey -paramfile "$work/dsaparam.pem" -out "$work/dsa2.pem" 2>/dev/null
openssl pkey -in "$work/dsa2.pem" -pubout -out "$work/dsa2pub.pem"
run verify --key "$work/dsa2pub.pem" --sig "$work/msg.dsa.sig" --in "$work/msg"
expect_rc 1

# Key types of openssl's keys, PEM and DER.
for key in dsapub.pem dsapub.der; do
  run keytype --public "$work/$key"
  expect_rc 0
  expect_out_is VSDSAPublic
done
for key in ec.pem ec.pk8; do
  run keytype --private "$work/$key"
  expect_rc 0
  expect_out_is VSECCPrivate
done

# hex agrees with Python's bytes.hex().
run hex "$work/msg"
expect_rc 0
expect_out_is "$(python3 -c 'import sys;print(open(sys.argv[1],"rb").read().hex())' "$work/msg")"
finish
