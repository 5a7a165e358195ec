package com.quenvar.trovelis.bench;

/**
 * Benchmark-only natives of libveilsmith_bench_floor.so: the JNI floors (the checked JNI calls and
 * per-call copies that each native must make, around no library call), the crypto library's work
 * called directly (one call per trip on copies taken once), and OpenSSL with a key decoded once.
 */
final class BenchNatives {
  static {
    System.loadLibrary("veilsmith_bench_floor");
  }

  private BenchNatives() {}

  /** The copies of the message and the key, then a new array of a signature's length. */
  static native byte[] ecdsaSignFloor(byte[] data, byte[] pkcs8);

  /** The result slot set twice around the copies of message, signature and key. */
  static native boolean dsaVerifyFloor(byte[] data, byte[] signature, byte[] x509, boolean[] rst);

  /**
   * The floor of {@link #ecdsaSignFloor} with {@link #heldEcdsaSign}'s signing in the library
   * call's place, its signature as the result: the floor's calls where a native makes them.
   */
  static native byte[] ecdsaSignFloorAround(byte[] data, byte[] pkcs8, long held);

  /** The same for verification, the held verdict in the result slot. */
  static native boolean dsaVerifyFloorAround(
      byte[] data, byte[] signature, byte[] x509, boolean[] rst, long held);

  /** The copy of the key bytes: what every key native must do. */
  static native boolean keyFloor(byte[] key);

  /** The same, then NewStringUTF of a key-type name. */
  static native String keyTypeFloor(byte[] key);

  /** The copy of the bytes, then NewStringUTF of a text twice as long. */
  static native String bin2hexFloor(byte[] bin);

  /** The UTF copy of the text, then a new array of half its length. */
  static native byte[] hex2binFloor(String hex);

  /** Copies of one native's arguments, kept until {@link #release}; empty arrays where unused. */
  static native long hold(byte[] data, byte[] signature, byte[] key);

  static native void release(long held);

  /** The library's work of one native call on the held copies, one call per JNI trip. */
  static native int heldEcdsaSign(long held);

  static native int heldDsaVerify(long held);

  static native int heldIsValidPkcs8(long held);

  static native int heldIsValidX509(long held);

  static native int heldPublicKeyType(long held);

  static native int heldPrivateKeyType(long held);

  static native long osslLoadPrivateKey(byte[] pkcs8);

  static native long osslLoadPublicKey(byte[] x509);

  static native void osslFreeKey(long key);

  static native long osslSign(long key, byte[] data, int n);

  static native long osslVerify(long key, byte[] data, byte[] signature, int n);
}
