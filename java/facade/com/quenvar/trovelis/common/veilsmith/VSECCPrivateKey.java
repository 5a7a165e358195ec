package com.quenvar.trovelis.common.veilsmith;

/** Validation of EC private key bytes. */
public final class VSECCPrivateKey {
  static {
    NativeLibrary.ensureLoaded();
  }

  private VSECCPrivateKey() {}

  /** Whether the bytes are a PKCS#8 EC private key that the crypto library accepts. */
  public static native boolean isValidPKCS8Bytes(byte[] pkcs8Bytes);
}
