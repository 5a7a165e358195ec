package com.quenvar.trovelis.common.veilsmith;

/** Loads libveilsmith_jni.so once for every class of the facade. */
final class NativeLibrary {
  static {
    System.loadLibrary("veilsmith_jni");
  }

  private NativeLibrary() {}

  /** Touching this method runs the static initialiser above exactly once. */
  static void ensureLoaded() {}
}
