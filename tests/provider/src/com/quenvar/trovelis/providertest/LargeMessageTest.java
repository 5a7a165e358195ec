package com.quenvar.trovelis.providertest;

import static com.quenvar.trovelis.providertest.TestProviders.VEILSMITH;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.security.Signature;
import org.junit.jupiter.api.Test;

/**
 * A 64 MiB message in pieces and whole, against the JDK's providers: the digest is over every
 * byte. The message is held by the test alone; the 2 GiB stream in a small heap is {@link
 * ChildVmTest}'s.
 */
class LargeMessageTest {
  private static final int SIZE = 64 << 20;
  private static final byte[] MESSAGE = Keys.bytes(SIZE, 64);

  /** In 1 MiB pieces. */
  @Test
  void ecdsaSignsItInPieces() throws Exception {
    Signature signer = Signature.getInstance("SHA256withECDSA", VEILSMITH);
    signer.initSign(Keys.EC_P256.getPrivate());
    for (int at = 0; at < SIZE; at += 1 << 20) {
      signer.update(MESSAGE, at, 1 << 20);
    }
    byte[] sig = signer.sign();
    Signature verifier = Signature.getInstance("SHA256withECDSA", TestProviders.jdk("SunEC"));
    verifier.initVerify(Keys.EC_P256.getPublic());
    verifier.update(MESSAGE);
    assertTrue(verifier.verify(sig));
  }

  @Test
  void dsaVerifiesItWhole() throws Exception {
    byte[] sig =
        Keys.sign("SHA256withDSA", TestProviders.jdk("SUN"), Keys.DSA_2048.getPrivate(), MESSAGE);
    Signature verifier = Signature.getInstance("SHA256withDSA", VEILSMITH);
    verifier.initVerify(Keys.DSA_2048.getPublic());
    verifier.update(MESSAGE);
    assertTrue(verifier.verify(sig));
    // All but the last byte: the verdict is over every byte, not a prefix.
    verifier.update(MESSAGE, 0, SIZE - 1);
    assertFalse(verifier.verify(sig));
  }
}
