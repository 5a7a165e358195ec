package com.quenvar.trovelis.common.veilsmith;

/** Validation of DSA public key bytes. */
public final class VSDSAPublicKey {
  static {
    NativeLibrary.ensureLoaded();
  }

  private VSDSAPublicKey() {}

  /** Whether the bytes are an X.509 DSA public key that the crypto library accepts. */
  public static native boolean isValidX509Bytes(byte[] x509Bytes);
}
