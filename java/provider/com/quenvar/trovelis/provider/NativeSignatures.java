package com.quenvar.trovelis.provider;

/**
 * The provider's own natives, in libveilsmith_provider_jni.so beside libveilsmith_jni.so: ECDSA and
 * DSA, each in both directions, over the SHA-256 digest of the message, the checks of the four keys
 * they take, and the library's list of curves. They write no log line and answer null or false for
 * what the library refuses; the one exception of their own is the OutOfMemoryError of a copy that
 * the native heap cannot hold, after which the VM goes on. {@link NativeLink} loads the library for
 * this class's loader and binds every method here through the self-tests before the provider
 * serves.
 */
final class NativeSignatures {
  /** The name that {@code System.loadLibrary} takes. */
  static final String NAME = "veilsmith_provider_jni";

  private NativeSignatures() {}

  /**
   * Signs a SHA-256 {@code digest} with a PKCS#8 EC private key.
   *
   * @return the DER signature, or null for a null argument, a digest that is not 32 bytes, rejected
   *     key bytes or a failed signing
   */
  static native byte[] ecdsaSignDigest(byte[] digest, byte[] privateKeyPKCS8Bytes);

  /**
   * Verifies a DER ECDSA {@code signature} over a SHA-256 {@code digest} with an X.509 EC public
   * key.
   *
   * @param rst holder of at least one element; {@code rst[0]} receives whether the signature holds
   * @return whether the verification was carried out; false for a null argument, an empty holder,
   *     a digest that is not 32 bytes, rejected key bytes or a signature that cannot be read
   */
  static native boolean ecdsaVerifyDigest(
      byte[] digest, byte[] signature, byte[] publicKeyX509Bytes, boolean[] rst);

  /**
   * Signs a SHA-256 {@code digest} with a PKCS#8 DSA private key.
   *
   * @return the DER signature, or null for a null argument, a digest that is not 32 bytes, rejected
   *     key bytes or a failed signing
   */
  static native byte[] dsaSignDigest(byte[] digest, byte[] privateKeyPKCS8Bytes);

  /**
   * Verifies a DER DSA {@code signature} over a SHA-256 {@code digest} with an X.509 DSA public
   * key.
   *
   * @param rst holder of at least one element; {@code rst[0]} receives whether the signature holds
   * @return whether the verification was carried out; false for a null argument, an empty holder,
   *     a digest that is not 32 bytes, rejected key bytes or a signature that cannot be read
   */
  static native boolean dsaVerifyDigest(
      byte[] digest, byte[] signature, byte[] publicKeyX509Bytes, boolean[] rst);

  /** Whether the bytes are a PKCS#8 EC private key on a curve the library serves. */
  static native boolean isValidECPKCS8Bytes(byte[] bytes);

  /** Whether the bytes are an X.509 EC public key on a curve the library serves. */
  static native boolean isValidECX509Bytes(byte[] bytes);

  /** Whether the bytes are a PKCS#8 DSA private key that the library takes. */
  static native boolean isValidDSAPKCS8Bytes(byte[] bytes);

  /** Whether the bytes are an X.509 DSA public key that the library takes. */
  static native boolean isValidDSAX509Bytes(byte[] bytes);

  /**
   * The named curves the library serves, one a line in the order it lists them: the standard name,
   * the NIST name or "-", the OID and the bit length of the order, separated by one space.
   *
   * @return the list, or null when the library cannot give it whole or the VM cannot hold it (then
   *     with the OutOfMemoryError pending)
   */
  static native String servedCurves();
}
