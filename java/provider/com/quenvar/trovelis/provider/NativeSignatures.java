package com.quenvar.trovelis.provider;

/**
 * The provider's own natives, in libveilsmith_provider_jni.so beside libveilsmith_jni.so: ECDSA
 * verification and DSA signing, the checks of the two keys they take, and the library's list of
 * curves. They follow the facade's
 * discipline: no Java exception of their own, null or false for what the library refuses.
 * {@link NativeLink} loads the library for this class's loader and binds every method here through
 * the self-tests before the provider serves.
 */
final class NativeSignatures {
  /** The name that {@code System.loadLibrary} takes. */
  static final String NAME = "veilsmith_provider_jni";

  private NativeSignatures() {}

  /**
   * Verifies a DER ECDSA {@code signature} over SHA-256 of {@code data} with an X.509 EC public key.
   *
   * @param rst holder of at least one element; {@code rst[0]} receives whether the signature holds
   * @return whether the verification was carried out; false for a null argument, an empty holder,
   *     rejected key bytes or a signature that cannot be read
   */
  static native boolean ecdsaVerifyNative(
      byte[] data, byte[] signature, byte[] publicKeyX509Bytes, boolean[] rst);

  /**
   * Signs SHA-256 of {@code data} with a PKCS#8 DSA private key.
   *
   * @return the DER signature, or null for a null argument, rejected key bytes or a failed signing
   */
  static native byte[] dsaSignNative(byte[] data, byte[] privateKeyPKCS8Bytes);

  /** Whether the bytes are an X.509 EC public key on a curve the library serves. */
  static native boolean isValidECX509Bytes(byte[] bytes);

  /** Whether the bytes are a PKCS#8 DSA private key that the library takes. */
  static native boolean isValidDSAPKCS8Bytes(byte[] bytes);

  /**
   * The named curves the library serves, one a line in the order it lists them: the standard name,
   * the NIST name or "-", the OID and the bit length of the order, separated by one space.
   *
   * @return the list, or null when the library cannot give it whole or the VM cannot hold it (then
   *     with the OutOfMemoryError pending)
   */
  static native String servedCurves();
}
