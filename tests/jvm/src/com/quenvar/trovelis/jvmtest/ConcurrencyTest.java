package com.quenvar.trovelis.jvmtest;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.quenvar.trovelis.common.veilsmith.VSAsymKeyFactory;
import com.quenvar.trovelis.common.veilsmith.VSDSA;
import com.quenvar.trovelis.common.veilsmith.VSECC;
import com.quenvar.trovelis.common.veilsmith.VSHex;
import com.quenvar.trovelis.testsupport.TimeLimits;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HexFormat;
import java.util.List;
import java.util.concurrent.Callable;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;

/** Every native from many threads at once, each thread checking its own answers. */
class ConcurrencyTest {
  // An emulated or a busy run stretches every time limit.
  private static final long TIME_FACTOR = TimeLimits.FACTOR;

  private static final int THREADS = 8;
  private static final int ROUNDS = 60;

  @Test
  void allNativesFromManyThreads() throws Exception {
    byte[] dsaKey = TestKeys.x509(TestKeys.DSA);
    byte[] ecKey = TestKeys.pkcs8(TestKeys.EC_P256);
    CountDownLatch start = new CountDownLatch(1);
    ExecutorService pool = Executors.newFixedThreadPool(THREADS);
    try {
      List<Future<Integer>> results = new ArrayList<>();
      for (int t = 0; t < THREADS; t++) {
        final int thread = t;
        Callable<Integer> work = () -> {
          start.await();
          int checked = 0;
          for (int round = 0; round < ROUNDS; round++) {
            byte[] data =
                TestKeys.bytes(1 + (thread * ROUNDS + round) % 3000, thread * 1000 + round);
            byte[] dsaSig = TestKeys.dsaSign(data);
            boolean[] rst = {false};
            assertTrue(VSDSA.dsaVerifyNative(data, dsaSig, dsaKey, rst));
            assertTrue(rst[0], "thread " + thread + " round " + round);

            byte[] ecSig = VSECC.ecdsaSignNative(data, ecKey);
            assertTrue(TestKeys.ecdsaVerify(TestKeys.EC_P256, data, ecSig));

            String hex = VSHex.bin2hex(data);
            assertEquals(HexFormat.of().formatHex(data), hex);
            assertTrue(Arrays.equals(data, VSHex.hex2bin(hex)));

            assertEquals("VSDSAPublic", VSAsymKeyFactory.getPublicKeyType(dsaKey));
            assertEquals("VSECCPrivate", VSAsymKeyFactory.getPrivateKeyType(ecKey));
            checked++;
          }
          return checked;
        };
        results.add(pool.submit(work));
      }
      start.countDown();
      for (Future<Integer> r : results) {
        assertEquals(ROUNDS, r.get(120 * TIME_FACTOR, TimeUnit.SECONDS));
      }
    } finally {
      pool.shutdownNow();
    }
  }
}
