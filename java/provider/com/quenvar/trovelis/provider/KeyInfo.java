package com.quenvar.trovelis.provider;

import java.math.BigInteger;
import java.util.Arrays;

/**
 * The AlgorithmIdentifier of an X.509 SubjectPublicKeyInfo or a PKCS#8 PrivateKeyInfo: enough of a
 * key's encoding to say why it is refused and to size a P1363 signature. Whether the library takes
 * the key is the library's validator's answer, never this reader's.
 *
 * @param algorithm the key algorithm's OID, dotted
 * @param parameters the DER of the algorithm's parameters; empty when absent
 */
record KeyInfo(String algorithm, byte[] parameters) {
  static final String EC = "1.2.840.10045.2.1";
  static final String DSA = "1.2.840.10040.4.1";

  private static final int INTEGER = 0x02;
  private static final int OID = 0x06;
  private static final int SEQUENCE = 0x30;

  /** The identifier, or null when the bytes do not start as the encoding says. */
  static KeyInfo of(byte[] encoded, boolean pkcs8) {
    Reader in = new Reader(encoded, 0, encoded.length);
    Reader key = in.enter(SEQUENCE);
    if (key == null || (pkcs8 && !key.skip(INTEGER))) {
      return null;
    }
    Reader identifier = key.enter(SEQUENCE);
    if (identifier == null) {
      return null;
    }
    Reader oid = identifier.enter(OID);
    if (oid == null) {
      return null;
    }
    return new KeyInfo(oid.oid(), identifier.rest());
  }

  /** The named curve of an EC key, dotted; null for explicit or absent parameters. */
  String curveOid() {
    Reader oid = new Reader(parameters, 0, parameters.length).enter(OID);
    return oid == null ? null : oid.oid();
  }

  /** The subgroup order q of a DSA key's Dss-Parms; null when they are absent or unreadable. */
  BigInteger dsaQ() {
    Reader params = new Reader(parameters, 0, parameters.length).enter(SEQUENCE);
    if (params == null || !params.skip(INTEGER)) {
      return null;
    }
    Reader q = params.enter(INTEGER);
    return q == null || q.end == q.pos ? null : new BigInteger(1, q.rest());
  }

  /** A window [pos, end) of DER bytes. */
  private static final class Reader {
    private final byte[] bytes;
    private int pos;
    private final int end;

    Reader(byte[] bytes, int pos, int end) {
      this.bytes = bytes;
      this.pos = pos;
      this.end = end;
    }

    /** The content of the next element if it has this tag, moving past it; else null. */
    Reader enter(int tag) {
      if (pos + 2 > end || (bytes[pos] & 0xff) != tag) {
        return null;
      }
      int at = pos + 1;
      int length = bytes[at++] & 0xff;
      if (length >= 0x80) {
        int count = length & 0x7f;
        if (count < 1 || count > 3 || at + count > end) {
          return null;
        }
        length = 0;
        for (int i = 0; i < count; ++i) {
          length = (length << 8) | (bytes[at++] & 0xff);
        }
      }
      if (length > end - at) {
        return null;
      }
      pos = at + length;
      return new Reader(bytes, at, pos);
    }

    boolean skip(int tag) {
      return enter(tag) != null;
    }

    byte[] rest() {
      return Arrays.copyOfRange(bytes, pos, end);
    }

    /** The dotted form of OID content bytes. */
    String oid() {
      StringBuilder out = new StringBuilder();
      long value = 0;
      for (int i = pos; i < end; ++i) {
        value = (value << 7) | (bytes[i] & 0x7f);
        if ((bytes[i] & 0x80) == 0) {
          if (out.length() == 0) {
            int first = value < 80 ? (int) (value / 40) : 2;
            out.append(first).append('.').append(value - 40L * first);
          } else {
            out.append('.').append(value);
          }
          value = 0;
        } else if (value > (Long.MAX_VALUE >> 7)) {
          return "";
        }
      }
      return out.toString();
    }
  }
}
