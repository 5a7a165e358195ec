package com.quenvar.trovelis.bench;

/**
 * Benchmark-only natives of libveilsmith_bench_floor.so: the JNI floors of the key and hex natives
 * (the checked JNI calls and per-call copies that each must make, around no library call), the
 * crypto library's work of a key native called directly (one call per trip on a copy taken once),
 * and OpenSSL with a key decoded once.
 */
final class BenchNatives {
  static {
    System.loadLibrary("veilsmith_bench_floor");
  }

  private BenchNatives() {}

  /** The copy of the key bytes: what every key native must do. */
  static native boolean keyFloor(byte[] key);

  /** The same, then NewStringUTF of a key-type name. */
  static native String keyTypeFloor(byte[] key);

  /** The copy of the bytes, then NewStringUTF of a text twice as long. */
  static native String bin2hexFloor(byte[] bin);

  /** The UTF copy of the text, then a new array of half its length. */
  static native byte[] hex2binFloor(String hex);

  /** A copy of a key native's argument, kept until {@link #release}. */
  static native long hold(byte[] key);

  static native void release(long held);

  /** The library's work of one key native on the held copy, one call per JNI trip. */
  static native int heldIsValidPkcs8(long held);

  static native int heldIsValidX509(long held);

  static native int heldPublicKeyType(long held);

  static native int heldPrivateKeyType(long held);

  static native long osslLoadPrivateKey(byte[] pkcs8);

  static native long osslLoadPublicKey(byte[] x509);

  static native void osslFreeKey(long key);

  /** n signatures of data, their lengths summed; -1 when OpenSSL fails. */
  static native long osslSign(long key, byte[] data, int n);

  /** n verifications, the number that hold; -1 when OpenSSL fails. */
  static native long osslVerify(long key, byte[] data, byte[] signature, int n);
}
