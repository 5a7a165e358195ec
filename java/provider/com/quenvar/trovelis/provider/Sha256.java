package com.quenvar.trovelis.provider;

import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;

/**
 * The SHA-256 that every Signature object feeds as the message comes: the JDK's MessageDigest,
 * taken once when the provider is made and cloned for each object. A program may remove the JDK's
 * providers once VeilSmith is installed (VeilSmith then serves alone), so a lookup at each use
 * could find none; when there was none at the start either, each use looks again.
 */
final class Sha256 {
  private static final MessageDigest PROTOTYPE = lookUp();

  private Sha256() {}

  /** Takes the prototype now; the provider's constructor calls it. */
  static void take() {}

  /** A fresh digest. */
  static MessageDigest newDigest() throws NoSuchAlgorithmException {
    if (PROTOTYPE != null) {
      try {
        return (MessageDigest) PROTOTYPE.clone();
      } catch (CloneNotSupportedException e) {
        // A digest that cannot be cloned is looked up for each object instead.
      }
    }
    return MessageDigest.getInstance("SHA-256");
  }

  /** SHA-256 of the message. */
  static byte[] of(byte[] message) throws NoSuchAlgorithmException {
    return newDigest().digest(message);
  }

  private static MessageDigest lookUp() {
    try {
      return MessageDigest.getInstance("SHA-256");
    } catch (NoSuchAlgorithmException e) {
      return null;
    }
  }
}
