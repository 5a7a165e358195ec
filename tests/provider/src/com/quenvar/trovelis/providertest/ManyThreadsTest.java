package com.quenvar.trovelis.providertest;

import static com.quenvar.trovelis.providertest.TestProviders.VEILSMITH;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.quenvar.trovelis.testsupport.TimeLimits;
import java.security.Signature;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.Callable;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;

/**
 * 16 threads on one provider object, each with its own Signature objects, all at once, in both
 * directions of both algorithms.
 */
class ManyThreadsTest {
  // An emulated or a busy run stretches every time limit.
  private static final long TIME_FACTOR = TimeLimits.FACTOR;

  private static final int THREADS = 16;
  private static final int ROUNDS = 12;

  @Test
  void eachThreadItsOwnSignature() throws Exception {
    byte[][] messages = new byte[ROUNDS][];
    byte[][] dsaSigs = new byte[ROUNDS][];
    for (int i = 0; i < ROUNDS; i++) {
      messages[i] = Keys.bytes(1 + i * 97, i);
      dsaSigs[i] = RoundTripTest.sunDsa(messages[i]);
    }
    List<Callable<Integer>> threads = new ArrayList<>();
    for (int t = 0; t < THREADS; t++) {
      final int thread = t;
      threads.add(() -> signAndVerify(thread, messages, dsaSigs));
    }
    ExecutorService pool = Executors.newFixedThreadPool(THREADS);
    try {
      for (Future<Integer> done : pool.invokeAll(threads, 120 * TIME_FACTOR, TimeUnit.SECONDS)) {
        assertEquals(ROUNDS, done.get());
      }
    } finally {
      pool.shutdownNow();
    }
  }

  private static int signAndVerify(int thread, byte[][] messages, byte[][] dsaSigs)
      throws Exception {
    Signature signer = Signature.getInstance(
        thread % 2 == 0 ? "SHA256withECDSA" : "SHA256withECDSAinP1363Format", VEILSMITH);
    signer.initSign(Keys.EC_P256.getPrivate());
    Signature checker = Signature.getInstance(signer.getAlgorithm(), TestProviders.jdk("SunEC"));
    checker.initVerify(Keys.EC_P256.getPublic());
    Signature verifier = Signature.getInstance("SHA256withDSA", VEILSMITH);
    verifier.initVerify(Keys.DSA_2048.getPublic());
    Signature ecVerifier = Signature.getInstance(signer.getAlgorithm(), VEILSMITH);
    ecVerifier.initVerify(Keys.EC_P256.getPublic());
    Signature dsaSigner = Signature.getInstance("SHA256withDSA", VEILSMITH);
    dsaSigner.initSign(Keys.DSA_2048.getPrivate());
    Signature dsaChecker = Signature.getInstance("SHA256withDSA", TestProviders.jdk("SUN"));
    dsaChecker.initVerify(Keys.DSA_2048.getPublic());
    int done = 0;
    for (int round = 0; round < ROUNDS; round++) {
      // Each thread walks the messages from its own starting point.
      int i = (round + thread) % ROUNDS;
      signer.update(messages[i]);
      byte[] sig = signer.sign();
      checker.update(messages[i]);
      assertTrue(checker.verify(sig), "thread " + thread + " round " + round);
      ecVerifier.update(messages[i]);
      assertTrue(ecVerifier.verify(sig), "thread " + thread + " round " + round);
      ecVerifier.update(messages[(i + 1) % ROUNDS]);
      assertFalse(ecVerifier.verify(sig));

      dsaSigner.update(messages[i]);
      byte[] dsaSig = dsaSigner.sign();
      dsaChecker.update(messages[i]);
      assertTrue(dsaChecker.verify(dsaSig), "thread " + thread + " round " + round);

      verifier.update(messages[i]);
      assertTrue(verifier.verify(dsaSigs[i]), "thread " + thread + " round " + round);
      verifier.update(messages[i]);
      assertFalse(verifier.verify(dsaSigs[(i + 1) % ROUNDS]));
      done++;
    }
    return done;
  }
}
