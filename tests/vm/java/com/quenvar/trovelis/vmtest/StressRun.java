package com.quenvar.trovelis.vmtest;

import com.quenvar.trovelis.common.veilsmith.VSAsymKeyFactory;
import com.quenvar.trovelis.common.veilsmith.VSDSA;
import com.quenvar.trovelis.common.veilsmith.VSDSAPublicKey;
import com.quenvar.trovelis.common.veilsmith.VSECC;
import com.quenvar.trovelis.common.veilsmith.VSECCPrivateKey;
import com.quenvar.trovelis.common.veilsmith.VSHex;
import com.quenvar.trovelis.testlists.Lists;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.GeneralSecurityException;
import java.security.KeyPair;
import java.security.KeyPairGenerator;
import java.security.PublicKey;
import java.security.Signature;
import java.security.spec.ECGenParameterSpec;
import java.util.ArrayList;
import java.util.HexFormat;
import java.util.List;
import java.util.Locale;
import java.util.Queue;
import java.util.Random;
import java.util.Set;
import java.util.TreeSet;
import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.atomic.AtomicLongArray;

/**
 * Many Java threads calling every native at once, each answer checked, and resident memory held
 * steady from the end of a warm-up to the end of the run.
 *
 * <p>Each thread makes {@link #CALLS} calls in a shuffled mix weighted toward the cheap natives:
 * a DSA verification, and the decoding of a DSA private or an EC public key, cost some hundred
 * microseconds each in the crypto library, so the key natives get 2 to 8 of every 100 calls each
 * (tens of thousands in all), the hex natives the rest, and the costly keys come in a quarter or
 * half of the key calls only. Keys come from the JDK once; ECDSA signatures are checked by the
 * JDK's verifier for a sample only. The mix holds every native of libveilsmith_jni.so that the
 * facade declares, and no other.
 */
public final class StressRun {
  private static final int THREADS = 32;
  private static final int CALLS = 10_000;
  private static final int WARMUP_PER_OP = 2_016 / THREADS;
  private static final int WARMUP_MIXED = 1_000;
  private static final long RSS_GROWTH_LIMIT_KIB = 8 * 1024;
  private static final int ECDSA_SAMPLE_EVERY = 8;
  // Large enough that a vector leaked by every hex call would add up to tens of MiB.
  private static final int HEX_MAX_BYTES = 512;

  /** One kind of call; the weights give its share of every hundred calls. */
  private enum Op {
    DSA_VERIFY_GOOD("dsaVerifyNative", 2),
    DSA_VERIFY_BAD("dsaVerifyNative", 2),
    ECDSA_SIGN("ecdsaSignNative", 4),
    PKCS8_VALID("isValidPKCS8Bytes", 8),
    X509_VALID("isValidX509Bytes", 8),
    PUBLIC_TYPE("getPublicKeyType", 8),
    PRIVATE_TYPE("getPrivateKeyType", 8),
    BIN2HEX("bin2hex", 30),
    HEX2BIN("hex2bin", 30);

    final String nativeName;
    final int weight;

    Op(String nativeName, int weight) {
      this.nativeName = nativeName;
      this.weight = weight;
    }
  }

  /** Keys, messages and signatures shared read-only by every thread. */
  private static final class Fixture {
    final byte[] ecPrivate;
    final byte[] ecPublic;
    final PublicKey ecPublicKey;
    final byte[] dsaPublic;
    final byte[] dsaPrivate;
    final byte[][] messages;
    final byte[][] dsaSignatures;

    Fixture() throws GeneralSecurityException {
      KeyPairGenerator ec = KeyPairGenerator.getInstance("EC");
      ec.initialize(new ECGenParameterSpec("secp256r1"));
      KeyPair ecPair = ec.generateKeyPair();
      ecPrivate = ecPair.getPrivate().getEncoded();
      ecPublic = ecPair.getPublic().getEncoded();
      ecPublicKey = ecPair.getPublic();
      KeyPairGenerator dsa = KeyPairGenerator.getInstance("DSA");
      dsa.initialize(2048);
      KeyPair dsaPair = dsa.generateKeyPair();
      dsaPublic = dsaPair.getPublic().getEncoded();
      dsaPrivate = dsaPair.getPrivate().getEncoded();
      Random random = new Random(1);
      messages = new byte[16][];
      dsaSignatures = new byte[messages.length][];
      Signature signer = Signature.getInstance("SHA256withDSA");
      for (int i = 0; i < messages.length; ++i) {
        messages[i] = new byte[i == 0 ? 0 : random.nextInt(300)];
        random.nextBytes(messages[i]);
        signer.initSign(dsaPair.getPrivate());
        signer.update(messages[i]);
        dsaSignatures[i] = signer.sign();
      }
    }
  }

  private final Fixture fixture;
  private final AtomicLongArray counts = new AtomicLongArray(Op.values().length);
  private final AtomicLongArray ecdsaChecked = new AtomicLongArray(1);
  private final Queue<String> failures = new ConcurrentLinkedQueue<>();

  private StressRun(Fixture fixture) {
    this.fixture = fixture;
  }

  public static void main(String[] args) throws Exception {
    Set<String> listed = Lists.nativeMethods(VSHex.class);
    Set<String> mixed = new TreeSet<>();
    for (Op op : Op.values()) {
      mixed.add(op.nativeName);
    }
    if (!listed.equals(mixed)) {
      throw new AssertionError("the facade declares " + listed + ", the mix calls " + mixed);
    }
    Fixture fixture = new Fixture();
    new StressRun(fixture).run();
  }

  private void run() throws Exception {
    CyclicBarrier warmedUp = new CyclicBarrier(THREADS + 1);
    CyclicBarrier go = new CyclicBarrier(THREADS + 1);
    CountDownLatch done = new CountDownLatch(THREADS);
    CountDownLatch release = new CountDownLatch(1);
    List<Thread> threads = new ArrayList<>();
    for (int t = 0; t < THREADS; ++t) {
      final int index = t;
      Thread thread = new Thread(() -> {
        try {
          Worker worker = new Worker(index);
          worker.warmUp();
          warmedUp.await();
          go.await();
          worker.mixedRun();
        } catch (Throwable e) {
          fail("thread " + index + ": " + e);
        } finally {
          done.countDown();
        }
        // Alive until the last reading, so both readings count the same stacks.
        awaitQuietly(release);
      }, "stress-" + t);
      threads.add(thread);
      thread.start();
    }

    warmedUp.await();
    long[] warmCounts = snapshot();
    long rssWarm = settledRssKib();
    long start = System.nanoTime();
    go.await();
    done.await();
    long elapsed = System.nanoTime() - start;
    long rssAfter = settledRssKib();
    release.countDown();
    for (Thread thread : threads) {
      thread.join();
    }

    long[] total = snapshot();
    long runCalls = 0;
    for (int i = 0; i < total.length; ++i) {
      runCalls += total[i] - warmCounts[i];
    }
    System.out.println("StressRun: " + THREADS + " threads x " + CALLS
        + " calls after a warm-up of " + (WARMUP_PER_OP * Op.values().length + WARMUP_MIXED)
        + " each; mix per 100:");
    for (Op op : Op.values()) {
      System.out.printf(Locale.ROOT,
          "StressRun:   %-17s %-16s weight %2d  calls in run %7d  (warm-up %d)%n", op.nativeName,
          op.name().toLowerCase(Locale.ROOT), op.weight,
          total[op.ordinal()] - warmCounts[op.ordinal()], warmCounts[op.ordinal()]);
    }
    System.out.printf(Locale.ROOT,
        "StressRun: %d calls in %.2f s = %.0f calls/s; ECDSA signatures checked by the JDK: %d%n",
        runCalls, elapsed / 1e9, runCalls / (elapsed / 1e9), ecdsaChecked.get(0));
    System.out.printf(Locale.ROOT,
        "StressRun: VmRSS after warm-up %d KiB, after run %d KiB, growth %d KiB (limit %d KiB)%n",
        rssWarm, rssAfter, rssAfter - rssWarm, RSS_GROWTH_LIMIT_KIB);

    Check.equal((long) THREADS * CALLS, runCalls, "calls made in the run");
    if (!failures.isEmpty()) {
      failures.stream().limit(20).forEach(f -> System.out.println("StressRun: FAILED " + f));
      throw new AssertionError(failures.size() + " wrong answers");
    }
    // Under qemu-user, VmRSS is the emulator's: it holds the code that qemu
    // translates as HotSpot compiles, and qemu reports no resident size for the
    // guest's own mappings, so no reading here shows the natives' memory.
    String emulator = System.getenv("VEILSMITH_EMULATOR");
    if (emulator != null && !emulator.isEmpty()) {
      System.out.println("StressRun: skipped under emulation: the resident-memory bound, as under "
          + emulator + " VmRSS counts the emulator's own translated code");
    } else {
      Check.that(rssAfter - rssWarm <= RSS_GROWTH_LIMIT_KIB,
          "resident memory grew by " + (rssAfter - rssWarm) + " KiB during the run");
    }
    System.out.println("StressRun: passed");
  }

  private final class Worker {
    private final int index;
    private final Random random;
    private final Signature ecVerifier;
    private final HexFormat hex = HexFormat.of();
    private final int[] schedule;
    private int signed;

    Worker(int index) throws GeneralSecurityException {
      this.index = index;
      this.random = new Random(1000 + index);
      this.ecVerifier = Signature.getInstance("SHA256withECDSA");
      ecVerifier.initVerify(fixture.ecPublicKey);
      int slots = 0;
      for (Op op : Op.values()) {
        slots += op.weight;
      }
      schedule = new int[slots];
      int at = 0;
      for (Op op : Op.values()) {
        for (int w = 0; w < op.weight; ++w) {
          schedule[at++] = op.ordinal();
        }
      }
    }

    // Every kind of call first, then the mixed loop itself, so that the code the run executes has
    // been compiled before the first reading.
    void warmUp() throws GeneralSecurityException {
      for (Op op : Op.values()) {
        for (int i = 0; i < WARMUP_PER_OP; ++i) {
          call(op, i);
        }
      }
      mixed(WARMUP_MIXED);
    }

    void mixedRun() throws GeneralSecurityException {
      mixed(CALLS);
    }

    private void mixed(int calls) throws GeneralSecurityException {
      for (int i = 0; i < calls; ++i) {
        if (i % schedule.length == 0) {
          shuffle();
        }
        call(Op.values()[schedule[i % schedule.length]], i);
      }
    }

    private void shuffle() {
      for (int i = schedule.length - 1; i > 0; --i) {
        int j = random.nextInt(i + 1);
        int s = schedule[i];
        schedule[i] = schedule[j];
        schedule[j] = s;
      }
    }

    private void call(Op op, int i) throws GeneralSecurityException {
      counts.incrementAndGet(op.ordinal());
      switch (op) {
        case DSA_VERIFY_GOOD -> dsaVerify(true); case DSA_VERIFY_BAD -> dsaVerify(false);
            case ECDSA_SIGN -> ecdsaSign(); case PKCS8_VALID
                                            -> {
              boolean ec = (i & 1) == 0; byte[] key = ec ? fixture.ecPrivate:
          ((i & 2) == 0 ? fixture.dsaPrivate : fixture.ecPublic);
          expect(ec == VSECCPrivateKey.isValidPKCS8Bytes(key), "isValidPKCS8Bytes", ec);
      }
      case X509_VALID -> { boolean dsa = (i & 1) == 0; byte[] key = dsa ? fixture.dsaPublic:
        fixture.ecPublic;
        expect(dsa == VSDSAPublicKey.isValidX509Bytes(key), "isValidX509Bytes", dsa);
    }
        case PUBLIC_TYPE -> {
          boolean dsa = (i & 1) == 0;
          String type =
              VSAsymKeyFactory.getPublicKeyType(dsa ? fixture.dsaPublic : fixture.ecPublic);
          String want = dsa ? VSAsymKeyFactory.DSA_PUBLIC : VSAsymKeyFactory.KEY_UNKNOWN;
          expect(want.equals(type), "getPublicKeyType", type);
  }
        case PRIVATE_TYPE -> {
          boolean ec = (i & 3) != 0;
          String type =
              VSAsymKeyFactory.getPrivateKeyType(ec ? fixture.ecPrivate : fixture.dsaPrivate);
          String want = ec ? VSAsymKeyFactory.ECC_PRIVATE : VSAsymKeyFactory.KEY_UNKNOWN;
          expect(want.equals(type), "getPrivateKeyType", type);
}
        case BIN2HEX -> {
          byte[] bin = randomBytes(HEX_MAX_BYTES);
          String text = VSHex.bin2hex(bin);
          expect(hex.formatHex(bin).equals(text), "bin2hex", text);
        }
        case HEX2BIN -> hex2bin(i);
      }
    }

    private void dsaVerify(boolean good) {
      int m = random.nextInt(fixture.messages.length);
      byte[] data = fixture.messages[m].clone();
      if (!good) {
        if (data.length == 0) {
          data = new byte[] {1};
        } else {
          data[random.nextInt(data.length)] ^= (byte) (1 << random.nextInt(8));
        }
      }
      // Element 1 must never be touched; element 0 starts opposite to the verdict.
      boolean[] rst = {!good, true};
      boolean carriedOut =
          VSDSA.dsaVerifyNative(data, fixture.dsaSignatures[m], fixture.dsaPublic, rst);
      expect(carriedOut && rst[0] == good && rst[1], "dsaVerifyNative good=" + good,
          carriedOut + " " + rst[0] + " " + rst[1]);
    }

    private void ecdsaSign() throws GeneralSecurityException {
      byte[] data = randomBytes(200);
      byte[] signature = VSECC.ecdsaSignNative(data, fixture.ecPrivate);
      if (signature == null || signature.length < 8 || signature[0] != 0x30) {
        fail("thread " + index + ": ecdsaSignNative gave " + (signature == null ? "null" : hex.formatHex(signature)));
          return;
          }
          if (signed ++ % ECDSA_SAMPLE_EVERY == 0) {
            ecVerifier.update(data);
            expect(ecVerifier.verify(signature), "ecdsaSignNative (JDK verifier)",
                hex.formatHex(signature));
            ecdsaChecked.incrementAndGet(0);
          }
          }

          private void hex2bin(int i) {
            if (i % 16 == 5) {
              String bad = (i & 32) == 0 ? "abc" : "0x12";
              byte[] none = VSHex.hex2bin(bad);
              expect(none == null, "hex2bin of \"" + bad + "\"", none);
              return;
            }
            byte[] bin = randomBytes(65);
            String text = hex.formatHex(bin);
            if ((i & 1) == 0) {
              text = text.toUpperCase(Locale.ROOT);
            }
            byte[] back = VSHex.hex2bin(text);
            expect(back != null && java.util.Arrays.equals(bin, back), "hex2bin of " + text,
                back == null ? null : hex.formatHex(back));
          }

          private byte[] randomBytes(int maxLength) {
            byte[] bytes = new byte[random.nextInt(maxLength)];
            random.nextBytes(bytes);
            return bytes;
          }

          private void expect(boolean ok, String what, Object got) {
            if (!ok) {
              fail("thread " + index + ": " + what + " gave " + got);
            }
          }
          }

          private void fail(String message) {
            failures.add(message);
          }

          private long[] snapshot() {
            long[] values = new long[counts.length()];
            for (int i = 0; i < values.length; ++i) {
              values[i] = counts.get(i);
            }
            return values;
          }

          private static void awaitQuietly(CountDownLatch latch) {
            try {
              latch.await();
            } catch (InterruptedException e) {
              Thread.currentThread().interrupt();
            }
          }

          // Resident set size after the collector has had its say.
          private static long settledRssKib() throws IOException, InterruptedException {
            for (int i = 0; i < 3; ++i) {
              System.gc();
              Thread.sleep(100);
            }
            for (String line : Files.readAllLines(Path.of("/proc/self/status"))) {
              if (line.startsWith("VmRSS:")) {
                return Long.parseLong(line.replaceAll("[^0-9]", ""));
              }
            }
            throw new IOException("no VmRSS in /proc/self/status");
          }
          }
