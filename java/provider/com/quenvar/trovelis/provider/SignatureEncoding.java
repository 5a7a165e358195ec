package com.quenvar.trovelis.provider;

import java.io.ByteArrayOutputStream;
import java.security.SignatureException;
import java.util.Arrays;

/**
 * DER SEQUENCE { INTEGER r, INTEGER s } and IEEE P1363 r||s, each of r and s being as long as the
 * group order. The natives speak DER only.
 */
final class SignatureEncoding {
  private static final int SEQUENCE = 0x30;
  private static final int INTEGER = 0x02;

  private SignatureEncoding() {}

  /** r||s of a strict DER signature; fails when it is not one or r or s does not fit n bytes. */
  static byte[] toP1363(byte[] der, int n) throws SignatureException {
    Reader in = new Reader(der);
    int end = in.header(SEQUENCE);
    if (end != der.length) {
      throw malformed("bytes after the sequence");
    }
    byte[] out = new byte[2 * n];
    in.unsignedInteger(out, 0, n);
    in.unsignedInteger(out, n, n);
    if (in.pos != end) {
      throw malformed("more than r and s in the sequence");
    }
    return out;
  }

  /** The DER form of r||s, which must be exactly 2n bytes. */
  static byte[] fromP1363(byte[] rs, int n) throws SignatureException {
    if (rs.length != 2 * n) {
      throw new SignatureException("a P1363 signature for this key is " + 2 * n
          + " bytes (r then s, " + n + " each), not " + rs.length);
    }
    byte[] r = integer(Arrays.copyOfRange(rs, 0, n));
    byte[] s = integer(Arrays.copyOfRange(rs, n, 2 * n));
    ByteArrayOutputStream out = new ByteArrayOutputStream(r.length + s.length + 4);
    out.write(SEQUENCE);
    length(out, r.length + s.length);
    out.write(r, 0, r.length);
    out.write(s, 0, s.length);
    return out.toByteArray();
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
    out.write(INTEGER);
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

  /** A cursor over DER bytes that accepts minimal lengths and non-negative minimal integers. */
  private static final class Reader {
    private final byte[] bytes;
    private int pos;

    Reader(byte[] bytes) {
      this.bytes = bytes;
    }

    /** Reads a tag and its length; returns where the content ends. */
    int header(int tag) throws SignatureException {
      if (pos >= bytes.length || (bytes[pos] & 0xff) != tag) {
        throw malformed("expected tag " + tag);
      }
      ++pos;
      int length = next();
      if (length >= 0x80) {
        int count = length & 0x7f;
        if (count < 1 || count > 2) {
          throw malformed("unsupported length");
        }
        length = 0;
        for (int i = 0; i < count; ++i) {
          length = (length << 8) | next();
        }
        if (length < 0x80 || (count == 2 && length <= 0xff)) {
          throw malformed("length not in its shortest form");
        }
      }
      if (length > bytes.length - pos) {
        throw malformed("length beyond the end");
      }
      return pos + length;
    }

    /** Reads an INTEGER into out[at, at + n), right-aligned. */
    void unsignedInteger(byte[] out, int at, int n) throws SignatureException {
      int end = header(INTEGER);
      int length = end - pos;
      if (length == 0) {
        throw malformed("empty integer");
      }
      if ((bytes[pos] & 0x80) != 0) {
        throw malformed("negative integer");
      }
      if (length > 1 && bytes[pos] == 0 && (bytes[pos + 1] & 0x80) == 0) {
        throw malformed("integer not in its shortest form");
      }
      if (bytes[pos] == 0 && length > 1) {
        ++pos;
        --length;
      }
      if (length > n) {
        throw malformed("integer longer than the group order");
      }
      System.arraycopy(bytes, pos, out, at + n - length, length);
      pos = end;
    }

    private int next() throws SignatureException {
      if (pos >= bytes.length) {
        throw malformed("truncated");
      }
      return bytes[pos++] & 0xff;
    }
  }
}
