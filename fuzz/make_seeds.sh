#!/bin/bash
# Remakes the seed corpora in fuzz/corpus from the test keys in fuzz/keys
# (made once with openssl genpkey: DSA 2048, EC on P-256, P-384, P-521,
# secp256k1 and brainpoolP256r1, SM2, RSA 1024, Ed25519; embedded_keys.h holds
# the same DSA and P-256 keys). DSA signatures differ on every run, so the dsa_verify seeds
# change each time this runs; the others stay the same.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
keys="$here/keys"
out="$here/corpus"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

for k in dsa ec256 ec384 rsa ed k1 bp sm2 p521; do
  openssl pkcs8 -topk8 -nocrypt -outform DER -in "$keys/$k.pem" -out "$tmp/$k.pk8"
  openssl pkey -in "$keys/$k.pem" -pubout -outform DER -out "$tmp/$k.pub"
done
# The same P-256 key with the curve written out, and in its own SEC1 form,
# which is not PKCS#8.
openssl pkey -in "$keys/ec256.pem" -ec_param_enc explicit -out "$tmp/ec256x.pem"
openssl pkcs8 -topk8 -nocrypt -outform DER -in "$tmp/ec256x.pem" -out "$tmp/ec256x.pk8"
openssl ec -in "$keys/ec256.pem" -outform DER -out "$tmp/ec256.sec1" 2>/dev/null

# The DSA public key under the older OID 1.3.14.3.2.12, which OpenSSL still
# decodes as DSA: two bytes shorter, so both outer lengths shrink by two.
python3 - "$tmp/dsa.pub" "$tmp/dsa-old-oid.pub" <<'PY'
import sys
der = bytearray(open(sys.argv[1], 'rb').read())
new_oid = bytes.fromhex('06052b0e03020c')
old_oid = bytes.fromhex('06072a8648ce380401')
assert der[0:2] == b'\x30\x82' and der[4:6] == b'\x30\x82' and der[8:17] == old_oid
outer = int.from_bytes(der[2:4], 'big') - 2
algorithm = int.from_bytes(der[6:8], 'big') - 2
out = b'\x30\x82' + outer.to_bytes(2, 'big') + b'\x30\x82' + algorithm.to_bytes(2, 'big') + new_oid + der[17:]
open(sys.argv[2], 'wb').write(out)
PY

# Files named by their SHA-1 are what fuzz/campaign.sh merged in: they stay.
if [[ -d "$out" ]]; then find "$out" -type f -regextype posix-extended ! -regex '.*/[0-9a-f]{40}' -delete; fi
mkdir -p "$out"/{keys,ecdsa_sign,dsa_verify,hex2bin,bin2hex,ecdsa_verify,dsa_sign}

for f in dsa.pub dsa.pk8 ec256.pk8 ec256.pub ec384.pk8 ec256x.pk8 ec256.sec1 rsa.pub ed.pk8 ed.pub \
  k1.pk8 bp.pk8 sm2.pk8 sm2.pub dsa-old-oid.pub; do
  cp "$tmp/$f" "$out/keys/$f"
done
for f in ec256.pk8 ec384.pk8 ec256x.pk8 ec256.sec1 ed.pk8 dsa.pk8 k1.pk8 bp.pk8 sm2.pk8 p521.pk8; do
  cp "$tmp/$f" "$out/ecdsa_sign/$f"
done

# dsa_verify: a flags byte (mode in bits 0-1, holder length - 1 in bits 2-3,
# holder fill in bit 4, all of bits 5-7 for the null paths), then the parts.
printf 'data that the DSA key signed' >"$tmp/data"
openssl dgst -sha256 -sign "$keys/dsa.pem" -out "$tmp/sig" "$tmp/data"
u8() { printf "\\x$(printf %02x "$1")"; }
u16() { u8 $(($1 >> 8)); u8 $(($1 & 255)); }
size() { stat -c %s "$1"; }
{ u8 0; u16 "$(size "$tmp/dsa.pub")"; cat "$tmp/dsa.pub"; u16 "$(size "$tmp/data")"; cat "$tmp/data"; cat "$tmp/sig"; } >"$out/dsa_verify/full-valid"
{ u8 0x04; u16 "$(size "$tmp/dsa-old-oid.pub")"; cat "$tmp/dsa-old-oid.pub"; u16 "$(size "$tmp/data")"; cat "$tmp/data"; cat "$tmp/sig"; } >"$out/dsa_verify/full-old-oid-valid"
{ u8 0x14; u16 "$(size "$tmp/ec256.pub")"; cat "$tmp/ec256.pub"; u16 "$(size "$tmp/data")"; cat "$tmp/data"; cat "$tmp/sig"; } >"$out/dsa_verify/full-ec-key"
{ u8 1; u8 "$(size "$tmp/data")"; cat "$tmp/data"; cat "$tmp/sig"; } >"$out/dsa_verify/fixed-key-valid"
{ u8 0x1d; u8 4; printf 'abcd'; printf '\x30\x06\x02\x01\x01\x02\x01\x01'; } >"$out/dsa_verify/fixed-key-tiny-sig"
{ u8 2; u8 0; u8 0; } >"$out/dsa_verify/fresh-empty-data"
{ u8 0x0e; u8 5; printf 'hello'; u8 1; u8 9; u8 0x40; } >"$out/dsa_verify/fresh-flipped"
{ u8 0x12; u8 5; printf 'hello'; u8 2; u8 20; } >"$out/dsa_verify/fresh-cut"
{ u8 3; u16 "$(size "$tmp/dsa.pub")"; cat "$tmp/dsa.pub"; u8 3; printf 'abc'; } >"$out/dsa_verify/fresh-fixed-key"
{ u8 0xe0; u8 4; } >"$out/dsa_verify/null-empty-holder"

# hex2bin: a mode byte (0 UTF-16LE units, 1 lenient UTF-8, 2 alphabet, taken
# mod 3 of the low seven bits; the top bit makes the result's allocation fail),
# then the text.
printf '\x0100ff7f80' >"$out/hex2bin/utf8-lower"
printf '\x01DEADbeefCafe' >"$out/hex2bin/utf8-mixed"
printf '\x01abc' >"$out/hex2bin/utf8-odd"
printf '\x010\xc3\xa9' >"$out/hex2bin/utf8-e-acute"
printf '\x0100\xc0\x80' >"$out/hex2bin/utf8-nul"
printf '\x01a\xed\xa0\x80b' >"$out/hex2bin/utf8-surrogate"
printf '\x01\xf0\x9f\x98\x800a' >"$out/hex2bin/utf8-supplementary"
printf '\x000\x00a\x00' >"$out/hex2bin/utf16-0a"
printf '\x00a\x00\x00\xd8' >"$out/hex2bin/utf16-lone-surrogate"
printf '\x00\x10\xff0\x00' >"$out/hex2bin/utf16-fullwidth"
printf '\x02\x00\x01\x0a\x0f\x10\x15\x18\x1c\x1e\x1f' >"$out/hex2bin/alphabet"
printf '\x03' >"$out/hex2bin/empty"
printf '\x810a0B' >"$out/hex2bin/oom-accepted"
printf '\x81 0a' >"$out/hex2bin/oom-rejected"

# bin2hex: the bytes themselves.
: >"$out/bin2hex/empty"
printf '\x00' >"$out/bin2hex/zero"
printf '\x01\x23\x45\x67\x89\xab\xcd\xef\xfe\xdc\xba\x98\x76\x54\x32\x10' >"$out/bin2hex/nibbles"
head -c 64 "$tmp/sig" >"$out/bin2hex/signature"

# ecdsa_verify: the flags byte and parts of dsa_verify, with EC keys: a valid
# signature on each served curve of fuzz/keys, the fixed P-256 key's modes, and
# keys that must be refused (DSA, explicit parameters, P-192, a binary curve).
openssl pkey -in "$tmp/ec256x.pem" -pubout -outform DER -out "$tmp/ec256x.pub"
for curve in prime192v1 sect233k1; do
  openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:$curve -out "$tmp/$curve.pem"
  openssl pkey -in "$tmp/$curve.pem" -pubout -outform DER -out "$tmp/$curve.pub"
done
printf 'data that the EC key signed' >"$tmp/ecdata"
for k in ec256 ec384 p521 k1 bp prime192v1 sect233k1; do
  key="$keys/$k.pem"
  [[ -f "$key" ]] || key="$tmp/$k.pem"
  openssl dgst -sha256 -sign "$key" -out "$tmp/$k.sig" "$tmp/ecdata"
  { u8 0; u16 "$(size "$tmp/$k.pub")"; cat "$tmp/$k.pub"; u16 "$(size "$tmp/ecdata")"; cat "$tmp/ecdata"; cat "$tmp/$k.sig"; } >"$out/ecdsa_verify/full-$k"
done
{ u8 0x04; u16 "$(size "$tmp/ec256x.pub")"; cat "$tmp/ec256x.pub"; u16 "$(size "$tmp/ecdata")"; cat "$tmp/ecdata"; cat "$tmp/ec256.sig"; } >"$out/ecdsa_verify/full-explicit"
{ u8 0x14; u16 "$(size "$tmp/dsa.pub")"; cat "$tmp/dsa.pub"; u16 "$(size "$tmp/data")"; cat "$tmp/data"; cat "$tmp/sig"; } >"$out/ecdsa_verify/full-dsa-key"
{ u8 1; u8 "$(size "$tmp/ecdata")"; cat "$tmp/ecdata"; cat "$tmp/ec256.sig"; } >"$out/ecdsa_verify/fixed-key-valid"
{ u8 2; u8 0; u8 0; } >"$out/ecdsa_verify/fresh-empty-data"
{ u8 0x0e; u8 5; printf 'hello'; u8 1; u8 9; u8 0x40; } >"$out/ecdsa_verify/fresh-flipped"
{ u8 0x12; u8 5; printf 'hello'; u8 2; u8 20; } >"$out/ecdsa_verify/fresh-cut"
{ u8 0x1a; u8 5; printf 'hello'; u8 3; u8 0; } >"$out/ecdsa_verify/fresh-extended"
{ u8 3; u16 "$(size "$tmp/ec256.pub")"; cat "$tmp/ec256.pub"; u8 3; printf 'abc'; } >"$out/ecdsa_verify/fresh-fixed-key"
{ u8 3; u16 "$(size "$tmp/ec384.pub")"; cat "$tmp/ec384.pub"; u8 3; printf 'abc'; } >"$out/ecdsa_verify/fresh-other-key"
{ u8 0xe0; u8 4; } >"$out/ecdsa_verify/null-empty-holder"

# dsa_sign: the bytes, as the key and as the data.
for f in dsa.pk8 ec256.pk8 rsa.pk8 dsa.pub; do
  cp "$tmp/$f" "$out/dsa_sign/$f"
done
cp "$tmp/data" "$out/dsa_sign/data"

du -sb "$out"/*
