#!/usr/bin/env bash
# keytool as a user runs it with VeilSmith first and nothing changed in the
# program: the provider named first in a security properties file, its jar on
# the tool's module path by -J options. The self-signed P-256 certificate must
# be signed by VeilSmith, which the JDK's own provider debugging names, and
# OpenSSL must accept its signature. keytool's -addprovider, by contrast, puts
# the provider at the end of the list, where SunEC signs first.
#
#   keytool_test.sh JDK_HOME VEILSMITH_JAR JNI_DIR SECURITY_FILE
set -euo pipefail

usage="usage: keytool_test.sh JDK_HOME VEILSMITH_JAR JNI_DIR SECURITY_FILE"
keytool=${1:?$usage}/bin/keytool
jar=${2:?$usage}
jnidir=${3:?$usage}
security=${4:?$usage}
module=com.quenvar.trovelis.veilsmith

work=$(mktemp -d "${TMPDIR:-/tmp}/veilsmith_keytool.XXXXXX")
trap 'rm -rf "$work"' EXIT

# shellcheck source=../checks.sh
source "$(dirname "$0")/../checks.sh"

# The JDK's Signature writes "Signature.ALG signing algorithm from: PROVIDER"
# under this debug option once it has settled on a provider.
debug=-J-Djava.security.debug=provider,engine=signature
vm=(-J-Xcheck:jni "-J-Djava.library.path=$jnidir" "-J--enable-native-access=$module"
  "-J--module-path=$jar")
genkeypair() {  # genkeypair LOG ALIAS KEYTOOL_OPTIONS...
  local log=$1 alias=$2
  shift 2
  local rc=0
  "$keytool" "${vm[@]}" "$debug" "$@" -genkeypair -keyalg EC -groupname secp256r1 \
    -sigalg SHA256withECDSA -alias "$alias" -dname "CN=VeilSmith keytool test" -validity 2 \
    -keystore "$work/keys.p12" -storetype PKCS12 -storepass changeit >"$log" 2>&1 || rc=$?
  grep -E 'algorithm from:|WARNING in native method|Exception|Error' "$log" || true
  if ((rc != 0)); then
    cat "$log"
    fail "keytool -genkeypair $* exited $rc"
  fi
  check "-Xcheck:jni is quiet in keytool $*" test -z "$(grep -F 'WARNING in native method' "$log")"
}
signers() { sed -n 's/.*Signature\.SHA256withECDSA signing algorithm from: //p' "$1" | sort -u; }

genkeypair "$work/first.log" first "-J-Djava.security.properties=$security"
check "the certificate is signed by VeilSmith, and by nothing else" \
  test "$(signers "$work/first.log")" = VeilSmith

"$keytool" -exportcert -rfc -alias first -keystore "$work/keys.p12" -storepass changeit \
  -file "$work/cert.pem" >/dev/null 2>&1 || fail "keytool -exportcert"
text=$(openssl x509 -in "$work/cert.pem" -noout -text)
check "OpenSSL reads a P-256 key" grep -q -E 'ASN1 OID: prime256v1' <<<"$text"
check "OpenSSL reads an ecdsa-with-SHA256 signature" \
  grep -q -E 'Signature Algorithm: ecdsa-with-SHA256' <<<"$text"
check "openssl verify -check_ss_sig accepts the self-signed certificate" \
  openssl verify -check_ss_sig -CAfile "$work/cert.pem" "$work/cert.pem"
# The same check must refuse the certificate with one bit of the signature
# changed: the last byte of the DER is the last byte of its s.
openssl x509 -in "$work/cert.pem" -outform DER -out "$work/cert.der"
python3 -c 'import sys; b = bytearray(open(sys.argv[1], "rb").read()); b[-1] ^= 1
open(sys.argv[1], "wb").write(b)' "$work/cert.der"
openssl x509 -inform DER -in "$work/cert.der" -out "$work/changed.pem"
refused() { ! openssl verify -check_ss_sig -CAfile "$1" "$1" >/dev/null 2>&1; }
check "openssl verify -check_ss_sig refuses it with its signature changed" \
  refused "$work/changed.pem"

# -addprovider appends: SunEC, earlier in the list, takes the EC key first.
genkeypair "$work/added.log" added -addprovider VeilSmith
check "with -addprovider, VeilSmith comes last and SunEC signs" \
  test "$(signers "$work/added.log")" = SunEC

finish
