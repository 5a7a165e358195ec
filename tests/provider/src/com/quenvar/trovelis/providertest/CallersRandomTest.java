package com.quenvar.trovelis.providertest;

import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.security.KeyPair;
import java.security.SecureRandom;
import java.security.Signature;
import java.util.Arrays;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * initSign(key, random): the nonce comes from the library's own random source, never from the
 * caller's SecureRandom, so two signatures of one message made with SecureRandoms seeded alike
 * still differ, and each holds. A provider that drew its nonce from the caller's source would make
 * the same signature twice here, and a weak source would give the key away.
 */
class CallersRandomTest {
  private static final byte[] DATA = "one message".getBytes(java.nio.charset.StandardCharsets.UTF_8);

  /** A source that gives the same bytes to every instance: the worst a caller can hand over. */
  private static SecureRandom fixed() throws Exception {
    SecureRandom random = SecureRandom.getInstance("SHA1PRNG", "SUN");
    random.setSeed(new byte[] {4, 2});
    return random;
  }

  @ParameterizedTest
  @ValueSource(strings = {"SHA256withECDSA", "SHA256withECDSAinP1363Format", "SHA256withDSA",
                   "SHA256withDSAinP1363Format"})
  void equallySeededSourcesStillGiveTwoSignatures(String algorithm) throws Exception {
    KeyPair pair = algorithm.contains("ECDSA") ? Keys.EC_P256 : Keys.DSA_2048;
    byte[][] made = new byte[2][];
    for (int i = 0; i < 2; ++i) {
      Signature signer = Signature.getInstance(algorithm, TestProviders.VEILSMITH);
      signer.initSign(pair.getPrivate(), fixed());
      signer.update(DATA);
      made[i] = signer.sign();
      assertTrue(Keys.verify(algorithm, TestProviders.VEILSMITH, pair.getPublic(), DATA, made[i]));
    }
    assertFalse(Arrays.equals(made[0], made[1]), "the same signature twice");
  }
}
