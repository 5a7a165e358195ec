package com.quenvar.trovelis.common.veilsmith;

/** ECDSA signing. */
public final class VSECC {
  static {
    NativeLibrary.ensureLoaded();
  }

  private VSECC() {}

  /**
   * Signs {@code data} with an EC private key in PKCS#8 form.
   *
   * @return the DER signature over SHA-256 of the data, or null for a null argument, rejected key
   *     bytes or a failed signing
   */
  public static native byte[] ecdsaSignNative(byte[] data, byte[] privateKeyPKCS8Bytes);
}
