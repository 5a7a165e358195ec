package com.quenvar.trovelis.provider;

import java.math.BigInteger;
import java.util.Arrays;

/**
 * The provider's one reader of DER: a window of bytes consumed from the front, one element at a
 * time. It takes DER only, as the library's own walker does: definite lengths in their shortest
 * form, INTEGERs in their shortest form. Whatever it refuses is a {@link Malformed} that says what
 * is wrong, which the callers turn into the JCA exception of their operation.
 */
final class Der {
  static final int INTEGER = 0x02;
  static final int BIT_STRING = 0x03;
  static final int OCTET_STRING = 0x04;
  static final int OID = 0x06;
  static final int SEQUENCE = 0x30;
  /** [0] and [1], constructed: the optional fields of an ECPrivateKey. */
  static final int CONTEXT_0 = 0xa0;

  /** What is wrong with the bytes, in words for a message. */
  static final class Malformed extends Exception {
    private static final long serialVersionUID = 1L;

    Malformed(String what) {
      super(what, null, false, false);
    }
  }

  private final byte[] bytes;
  private int pos;
  private final int end;

  Der(byte[] bytes) {
    this(bytes, 0, bytes.length);
  }

  private Der(byte[] bytes, int pos, int end) {
    this.bytes = bytes;
    this.pos = pos;
    this.end = end;
  }

  boolean done() {
    return pos == end;
  }

  /** Whether the next element carries this tag; false at the end. */
  boolean startsWith(int tag) {
    return pos < end && (bytes[pos] & 0xff) == tag;
  }

  /** The content of the next element, which must carry this tag; the window moves past it. */
  Der element(int tag) throws Malformed {
    if (pos >= end) {
      throw new Malformed("truncated: no element where tag " + hexTag(tag) + " is due");
    }
    if ((bytes[pos] & 0xff) != tag) {
      throw new Malformed("tag " + hexTag(bytes[pos] & 0xff) + " where " + hexTag(tag) + " is due");
    }
    int at = pos + 1;
    if (at >= end) {
      throw new Malformed("truncated: no length after tag " + hexTag(tag));
    }
    int first = bytes[at++] & 0xff;
    long length = first;
    if (first == 0x80) {
      throw new Malformed("an indefinite length, which DER does not allow");
    }
    if (first > 0x80) {
      int count = first & 0x7f;
      if (count > 4 || count > end - at) {
        throw new Malformed(count > 4 ? "a length of more than four bytes" : "truncated length");
      }
      if (bytes[at] == 0) {
        throw new Malformed("a length not in its shortest form (a leading zero byte)");
      }
      length = 0;
      for (int i = 0; i < count; ++i) {
        length = (length << 8) | (bytes[at++] & 0xff);
      }
      if (length < 0x80) {
        throw new Malformed("a length not in its shortest form (below 0x80 in the long form)");
      }
    }
    if (length > end - at) {
      throw new Malformed("a length of " + length + " bytes, past the " + (end - at) + " left");
    }
    pos = at + (int) length;
    return new Der(bytes, at, pos);
  }

  /**
   * The next element, an INTEGER without redundant leading zero bytes. A negative value, in any
   * form, is the caller's to judge: the JDK's providers read one (as the magnitude or as not
   * holding) where a malformed frame is an exception.
   */
  BigInteger integer() throws Malformed {
    Der content = element(INTEGER);
    int length = content.end - content.pos;
    if (length == 0) {
      throw new Malformed("an empty INTEGER");
    }
    if (length > 1 && bytes[content.pos] == 0 && bytes[content.pos + 1] >= 0) {
      throw new Malformed("an INTEGER not in its shortest form (a redundant leading zero)");
    }
    return new BigInteger(bytes, content.pos, length);
  }

  /** The next element, an OBJECT IDENTIFIER, dotted. */
  String oid() throws Malformed {
    Der content = element(OID);
    StringBuilder out = new StringBuilder();
    long value = 0;
    boolean inArc = false;
    for (int i = content.pos; i < content.end; ++i) {
      if (!inArc && bytes[i] == (byte) 0x80) {
        throw new Malformed("an OBJECT IDENTIFIER arc not in its shortest form");
      }
      if (value > (Long.MAX_VALUE >> 7)) {
        throw new Malformed("an OBJECT IDENTIFIER arc past 63 bits");
      }
      value = (value << 7) | (bytes[i] & 0x7f);
      inArc = (bytes[i] & 0x80) != 0;
      if (!inArc) {
        if (out.length() == 0) {
          int top = value < 80 ? (int) (value / 40) : 2;
          out.append(top).append('.').append(value - 40L * top);
        } else {
          out.append('.').append(value);
        }
        value = 0;
      }
    }
    if (inArc || out.length() == 0) {
      throw new Malformed("an OBJECT IDENTIFIER cut short");
    }
    return out.toString();
  }

  /** The bytes left in the window; the window moves to its end. */
  byte[] rest() {
    byte[] out = Arrays.copyOfRange(bytes, pos, end);
    pos = end;
    return out;
  }

  /** Fails unless the window is used up. */
  void finish(String what) throws Malformed {
    if (pos != end) {
      throw new Malformed((end - pos) + " bytes after " + what);
    }
  }

  private static String hexTag(int tag) {
    return String.format("0x%02x", tag);
  }
}
