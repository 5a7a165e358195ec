package com.quenvar.trovelis.jvmtest;

import java.security.GeneralSecurityException;
import java.security.KeyPair;
import java.security.KeyPairGenerator;
import java.security.Signature;
import java.security.spec.ECGenParameterSpec;
import java.util.Random;

/** Key pairs made once by the JDK and shared by every test class of one VM. */
final class TestKeys {
  static final KeyPair DSA = generate("DSA", 2048);
  static final KeyPair RSA = generate("RSA", 2048);
  static final KeyPair EC_P256 = generateEc("secp256r1");
  static final KeyPair EC_P384 = generateEc("secp384r1");
  static final KeyPair EC_P521 = generateEc("secp521r1");

  /** Bytes that no key parser takes for a key. */
  static final byte[] GARBAGE = {0x30, 0x03, 0x02, 0x01, 0x07, 0x55, -1, 0};

  private TestKeys() {}

  static byte[] x509(KeyPair pair) {
    return pair.getPublic().getEncoded();
  }

  static byte[] pkcs8(KeyPair pair) {
    return pair.getPrivate().getEncoded();
  }

  /** SHA256withDSA by the JDK, DER encoded. */
  static byte[] dsaSign(byte[] data) {
    try {
      Signature signer = Signature.getInstance("SHA256withDSA");
      signer.initSign(DSA.getPrivate());
      signer.update(data);
      return signer.sign();
    } catch (GeneralSecurityException e) {
      throw new IllegalStateException(e);
    }
  }

  static boolean ecdsaVerify(KeyPair pair, byte[] data, byte[] signature) {
    try {
      Signature verifier = Signature.getInstance("SHA256withECDSA");
      verifier.initVerify(pair.getPublic());
      verifier.update(data);
      return verifier.verify(signature);
    } catch (java.security.SignatureException e) {
      return false;
    } catch (GeneralSecurityException e) {
      throw new IllegalStateException(e);
    }
  }

  /** Reproducible filler, so that a failing case shows the same bytes again. */
  static byte[] bytes(int length, long seed) {
    byte[] out = new byte[length];
    new Random(seed).nextBytes(out);
    return out;
  }

  private static KeyPair generate(String algorithm, int bits) {
    try {
      KeyPairGenerator generator = KeyPairGenerator.getInstance(algorithm);
      generator.initialize(bits);
      return generator.generateKeyPair();
    } catch (GeneralSecurityException e) {
      throw new IllegalStateException(e);
    }
  }

  private static KeyPair generateEc(String curve) {
    try {
      KeyPairGenerator generator = KeyPairGenerator.getInstance("EC");
      generator.initialize(new ECGenParameterSpec(curve));
      return generator.generateKeyPair();
    } catch (GeneralSecurityException e) {
      throw new IllegalStateException(e);
    }
  }
}
