package com.quenvar.trovelis.common.veilsmith;

/** Key type queries, answered by a fixed name. */
public final class VSAsymKeyFactory {
  /** Bytes the library cannot load, or a key of a type the query does not recognise. */
  public static final String KEY_UNKNOWN = "VSKeyUnknown";
  /** A DSA public key. */
  public static final String DSA_PUBLIC = "VSDSAPublic";
  /** An EC private key. */
  public static final String ECC_PRIVATE = "VSECCPrivate";

  static {
    NativeLibrary.ensureLoaded();
  }

  private VSAsymKeyFactory() {}

  /** "VSDSAPublic" or "VSKeyUnknown" for X.509 bytes; null for null. */
  public static native String getPublicKeyType(byte[] x509Bytes);

  /** "VSECCPrivate" or "VSKeyUnknown" for PKCS#8 bytes; null for null. */
  public static native String getPrivateKeyType(byte[] pkcs8Bytes);
}
