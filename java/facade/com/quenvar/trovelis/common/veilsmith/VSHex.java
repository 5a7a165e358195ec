package com.quenvar.trovelis.common.veilsmith;

/** Hexadecimal text and back. */
public final class VSHex {
  static {
    NativeLibrary.ensureLoaded();
  }

  private VSHex() {}

  /** Lower-case hex text of the bytes; null for null. */
  public static native String bin2hex(byte[] bin);

  /** The bytes of an even number of hex digits of either case; null for null or other text. */
  public static native byte[] hex2bin(String hex);
}
