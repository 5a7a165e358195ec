package com.quenvar.trovelis.provider;

import java.math.BigInteger;
import java.util.Arrays;

/**
 * What the provider reads of a key's X.509 SubjectPublicKeyInfo or PKCS#8 PrivateKeyInfo: the
 * algorithm, its parameters and, of a public key, the key itself; enough to say why a key is
 * refused, to check what the library does not, and to size a P1363 signature. Whether the library
 * takes the key is the library's validator's answer, never this reader's. Of a private key nothing
 * secret is copied: the reader walks the caller's array in place.
 *
 * @param algorithm the key algorithm's OID, dotted
 * @param parameters the DER of the algorithm's parameters; empty when absent
 * @param publicKey an X.509 key's BIT STRING content after its count of unused bits; null for
 *     PKCS#8
 * @param innerCurve of a PKCS#8 EC key, the curve that its ECPrivateKey names in its own optional
 *     parameters: the OID, dotted, also of the library's curve that explicit parameters equal; ""
 *     for explicit parameters that equal none; null when it names none
 */
record KeyInfo(String algorithm, byte[] parameters, byte[] publicKey, String innerCurve) {
  static final String EC = "1.2.840.10045.2.1";
  static final String DSA = "1.2.840.10040.4.1";

  /** The identifier, or null when the bytes are not the DER of such an encoding. */
  static KeyInfo of(byte[] encoded, boolean pkcs8) {
    try {
      Der in = new Der(encoded);
      Der info = in.element(Der.SEQUENCE);
      in.finish("the key's SEQUENCE");
      if (pkcs8) {
        info.integer();
      }
      Der identifier = info.element(Der.SEQUENCE);
      String algorithm = identifier.oid();
      byte[] parameters = identifier.rest();
      if (pkcs8) {
        Der octets = info.element(Der.OCTET_STRING);
        String inner = algorithm.equals(EC) ? innerCurveOf(octets) : null;
        return new KeyInfo(algorithm, parameters, null, inner);
      }
      byte[] bits = info.element(Der.BIT_STRING).rest();
      if (bits.length == 0 || bits[0] != 0) {
        return null;
      }
      return new KeyInfo(algorithm, parameters, Arrays.copyOfRange(bits, 1, bits.length), null);
    } catch (Der.Malformed e) {
      return null;
    }
  }

  /** The [0] parameters of an ECPrivateKey, as innerCurve gives them. */
  private static String innerCurveOf(Der octets) {
    try {
      Der ecPrivateKey = octets.element(Der.SEQUENCE);
      ecPrivateKey.integer();
      ecPrivateKey.element(Der.OCTET_STRING);
      if (!ecPrivateKey.startsWith(Der.CONTEXT_0)) {
        return null;
      }
      Der inner = ecPrivateKey.element(Der.CONTEXT_0);
      if (inner.startsWith(Der.OID)) {
        return inner.oid();
      }
      NamedCurve equal = explicitCurve(inner.rest());
      return equal == null ? "" : equal.oid();
    } catch (Der.Malformed e) {
      // What cannot be read here is the library's to refuse.
      return null;
    }
  }

  /** The named curve of an EC key, dotted; null for explicit or absent parameters. */
  String curveOid() {
    try {
      Der in = new Der(parameters);
      String oid = in.oid();
      in.finish("the curve's OID");
      return oid;
    } catch (Der.Malformed e) {
      return null;
    }
  }

  /** X9.62's OID of a prime field. */
  private static final String PRIME_FIELD = "1.2.840.10045.1.1";

  /**
   * The library's curve that an EC key's explicit ECParameters equal in every field (X9.62,
   * version 1, a prime field), as the library and SunEC read such keys; null for parameters that
   * equal none, or that cannot be read.
   */
  NamedCurve explicitCurve() {
    return explicitCurve(parameters);
  }

  private static NamedCurve explicitCurve(byte[] parameters) {
    try {
      Der in = new Der(parameters);
      Der ecParameters = in.element(Der.SEQUENCE);
      in.finish("the curve parameters");
      if (!ecParameters.integer().equals(BigInteger.ONE)) {
        return null;
      }
      Der field = ecParameters.element(Der.SEQUENCE);
      if (!field.oid().equals(PRIME_FIELD)) {
        return null;
      }
      BigInteger prime = field.integer();
      field.finish("the field");
      Der curve = ecParameters.element(Der.SEQUENCE);
      byte[] a = curve.element(Der.OCTET_STRING).rest();
      byte[] b = curve.element(Der.OCTET_STRING).rest();
      if (curve.startsWith(Der.BIT_STRING)) {
        curve.element(Der.BIT_STRING);
      }
      curve.finish("the curve");
      byte[] generator = ecParameters.element(Der.OCTET_STRING).rest();
      BigInteger order = ecParameters.integer();
      BigInteger cofactor = ecParameters.done() ? null : ecParameters.integer();
      ecParameters.finish("the curve parameters");
      for (NamedCurve named : NativeLink.curves().library()) {
        if (named.matches(prime, a, b, generator, order, cofactor)) {
          return named;
        }
      }
      return null;
    } catch (Der.Malformed e) {
      return null;
    }
  }

  /** A DSA key's Dss-Parms and, of a public key, y; each null when it cannot be read. */
  record DsaNumbers(BigInteger p, BigInteger q, BigInteger g, BigInteger y) {}

  /** The numbers of a DSA key, or null when its parameters are absent or cannot be read. */
  DsaNumbers dsaNumbers() {
    try {
      Der params = new Der(parameters).element(Der.SEQUENCE);
      BigInteger p = params.integer();
      BigInteger q = params.integer();
      BigInteger g = params.integer();
      params.finish("the DSA parameters");
      BigInteger y = null;
      if (publicKey != null) {
        Der value = new Der(publicKey);
        y = value.integer();
        value.finish("the DSA public value");
      }
      return new DsaNumbers(p, q, g, y);
    } catch (Der.Malformed e) {
      return null;
    }
  }
}
