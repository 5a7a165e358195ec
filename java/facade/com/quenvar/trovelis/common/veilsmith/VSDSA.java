package com.quenvar.trovelis.common.veilsmith;

/** DSA signature verification. */
public final class VSDSA {
  static {
    NativeLibrary.ensureLoaded();
  }

  private VSDSA() {}

  /**
   * Verifies {@code signature} (DER) over {@code data} with a DSA public key in X.509 form.
   *
   * @param rst holder of at least one element; {@code rst[0]} receives whether the signature holds
   * @return whether the verification was carried out; false for a null argument, an empty holder,
   *     rejected key bytes or a signature that cannot be read
   */
  public static native boolean dsaVerifyNative(
      byte[] data, byte[] signature, byte[] publicKeyX509Bytes, boolean[] rst);
}
