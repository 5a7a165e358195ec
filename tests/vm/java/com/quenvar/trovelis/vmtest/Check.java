package com.quenvar.trovelis.vmtest;

import java.util.Arrays;
import java.util.Objects;

/** The few assertions the real-VM programs need; a failure ends the program non-zero. */
final class Check {
  private Check() {}

  static void that(boolean condition, String what) {
    if (!condition) {
      throw new AssertionError(what);
    }
  }

  static void equal(Object expected, Object actual, String what) {
    if (!Objects.equals(expected, actual)) {
      throw new AssertionError(what + ": expected <" + expected + "> but was <" + actual + ">");
    }
  }

  static void equalBytes(byte[] expected, byte[] actual, String what) {
    if (!Arrays.equals(expected, actual)) {
      throw new AssertionError(
          what + ": expected " + Arrays.toString(expected) + " but was " + Arrays.toString(actual));
    }
  }
}
