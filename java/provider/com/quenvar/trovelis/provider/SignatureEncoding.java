package com.quenvar.trovelis.provider;

import java.io.ByteArrayOutputStream;
import java.math.BigInteger;
import java.security.SignatureException;
import java.util.Arrays;

/**
 * DER SEQUENCE { INTEGER r, INTEGER s } and IEEE P1363 r||s, each of r and s being as long as the
 * group order. The natives speak DER only.
 */
final class SignatureEncoding {
  private SignatureEncoding() {}

  /** r||s of a strict DER signature; fails when it is not one or r or s does not fit n bytes. */
  static byte[] toP1363(byte[] der, int n) throws SignatureException {
    try {
      Der in = new Der(der);
      Der sequence = in.element(Der.SEQUENCE);
      in.finish("the sequence");
      byte[] out = new byte[2 * n];
      unsignedInto(sequence.integer(), out, 0, n);
      unsignedInto(sequence.integer(), out, n, n);
      sequence.finish("r and s in the sequence");
      return out;
    } catch (Der.Malformed e) {
      throw malformed(e.getMessage());
    }
  }

  /** A non-negative value right-aligned in out[at, at + n). */
  private static void unsignedInto(BigInteger value, byte[] out, int at, int n)
      throws SignatureException {
    if (value.signum() < 0) {
      throw malformed("negative integer");
    }
    byte[] magnitude = value.toByteArray();
    int skip = magnitude.length > 1 && magnitude[0] == 0 ? 1 : 0;
    int length = magnitude.length - skip;
    if (length > n) {
      throw malformed("integer longer than the group order");
    }
    System.arraycopy(magnitude, skip, out, at + n - length, length);
  }

  /** r and s as a signature holds them. */
  record Pair(BigInteger r, BigInteger s) {}

  /** r and s of a DER signature: a SEQUENCE of two INTEGERs filling the input, in DER. */
  static Pair read(byte[] der) throws SignatureException {
    try {
      Der in = new Der(der);
      Der sequence = in.element(Der.SEQUENCE);
      in.finish("the sequence");
      BigInteger r = sequence.integer();
      BigInteger s = sequence.integer();
      sequence.finish("r and s in the sequence");
      return new Pair(r, s);
    } catch (Der.Malformed e) {
      throw malformed(e.getMessage());
    }
  }

  /**
   * r and s of r||s, which must be exactly 2n bytes, each a two's-complement number, as SUN reads
   * them (a caller that wants magnitudes takes them from there).
   */
  static Pair readP1363(byte[] rs, int n) throws SignatureException {
    checkP1363Length(rs, n);
    return new Pair(new BigInteger(Arrays.copyOfRange(rs, 0, n)),
        new BigInteger(Arrays.copyOfRange(rs, n, 2 * n)));
  }

  /** The DER form of r||s, which must be exactly 2n bytes. */
  static byte[] fromP1363(byte[] rs, int n) throws SignatureException {
    checkP1363Length(rs, n);
    return der(Arrays.copyOfRange(rs, 0, n), Arrays.copyOfRange(rs, n, 2 * n));
  }

  /** The DER of two non-negative values. */
  static byte[] der(Pair pair) {
    return der(pair.r().toByteArray(), pair.s().toByteArray());
  }

  private static byte[] der(byte[] rMagnitude, byte[] sMagnitude) {
    byte[] r = integer(rMagnitude);
    byte[] s = integer(sMagnitude);
    ByteArrayOutputStream out = new ByteArrayOutputStream(r.length + s.length + 4);
    out.write(Der.SEQUENCE);
    length(out, r.length + s.length);
    out.write(r, 0, r.length);
    out.write(s, 0, s.length);
    return out.toByteArray();
  }

  private static void checkP1363Length(byte[] rs, int n) throws SignatureException {
    if (rs.length != 2 * n) {
      throw new SignatureException("a P1363 signature for this key is " + 2 * n
          + " bytes (r then s, " + n + " each), not " + rs.length);
    }
  }

  /** The DER INTEGER of an unsigned big-endian value. */
  private static byte[] integer(byte[] magnitude) {
    int first = 0;
    while (first < magnitude.length - 1 && magnitude[first] == 0) {
      ++first;
    }
    boolean pad = (magnitude[first] & 0x80) != 0;
    int contentLength = magnitude.length - first + (pad ? 1 : 0);
    ByteArrayOutputStream out = new ByteArrayOutputStream(contentLength + 4);
    out.write(Der.INTEGER);
    length(out, contentLength);
    if (pad) {
      out.write(0);
    }
    out.write(magnitude, first, magnitude.length - first);
    return out.toByteArray();
  }

  private static void length(ByteArrayOutputStream out, int length) {
    if (length < 0x80) {
      out.write(length);
    } else if (length <= 0xff) {
      out.write(0x81);
      out.write(length);
    } else {
      out.write(0x82);
      out.write(length >>> 8);
      out.write(length & 0xff);
    }
  }

  private static SignatureException malformed(String what) {
    return new SignatureException("not a DER signature: " + what);
  }
}
