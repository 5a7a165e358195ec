package com.quenvar.trovelis.bench;

import com.quenvar.trovelis.common.veilsmith.VSAsymKeyFactory;
import com.quenvar.trovelis.common.veilsmith.VSDSA;
import com.quenvar.trovelis.common.veilsmith.VSDSAPublicKey;
import com.quenvar.trovelis.common.veilsmith.VSECC;
import com.quenvar.trovelis.common.veilsmith.VSECCPrivateKey;
import com.quenvar.trovelis.common.veilsmith.VSHex;
import java.io.IOException;
import java.io.PrintStream;
import java.lang.management.ManagementFactory;
import java.lang.management.ThreadMXBean;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.AlgorithmParameterGenerator;
import java.security.AlgorithmParameters;
import java.security.KeyFactory;
import java.security.KeyPair;
import java.security.KeyPairGenerator;
import java.security.PrivateKey;
import java.security.Provider;
import java.security.PublicKey;
import java.security.Security;
import java.security.Signature;
import java.security.interfaces.DSAParams;
import java.security.interfaces.DSAPublicKey;
import java.security.spec.DSAGenParameterSpec;
import java.security.spec.DSAParameterSpec;
import java.security.spec.ECGenParameterSpec;
import java.security.spec.PKCS8EncodedKeySpec;
import java.security.spec.X509EncodedKeySpec;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HexFormat;
import java.util.List;
import java.util.Locale;
import java.util.Random;
import java.util.concurrent.Callable;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import org.bouncycastle.jce.provider.BouncyCastleProvider;
import org.bouncycastle.util.encoders.Hex;

/**
 * The natives against what a Java caller would use instead, all in one VM so that every ratio is
 * taken side by side: the rows of one comparison are warmed together and then measured in
 * interleaved rounds, so that a noisy neighbour on the machine hits all of them alike. Each round
 * starts one row further on, so that no row always follows the same one: a row that leaves much
 * garbage would otherwise charge its collections to the row after it, round after round.
 *
 * <p>Usage: {@code JvmBench [--smoke] [--rounds N] [--round-ms M] [--warmup-ms M] [--mem-calls N]
 * [--no-memory] [--dsa-keys DIR] [--tsv FILE]}
 *
 * <p>With {@code --dsa-keys}, the DSA 2048/256 key pair is read from {@code dsa2048_256_pkcs8.der}
 * and {@code dsa2048_256_spki.der} in DIR instead of generated: the parameters take a minute to
 * make in the 32-bit VM.
 */
public final class JvmBench {
  /** Every result lands here, so the JIT cannot drop the work that made it. */
  static volatile long sink;

  @FunctionalInterface
  interface Op {
    long run() throws Exception;
  }

  /** One measured line: an operation of one implementation at one size. */
  static final class Row {
    final String group;
    final String op;
    final String size;
    final String impl;
    final int threads;
    /** Operations done by one call of {@link #body}. */
    final int weight;
    final Op body;
    final List<Double> rates = new ArrayList<>();
    /** CPU time of the row's threads per operation, one entry per threaded round. */
    final List<Double> cpuPerOp = new ArrayList<>();
    int batch = 1;
    /** Run on the pool even for one thread, so that its CPU time is taken like the others'. */
    boolean pooled;

    static double median(List<Double> values) {
      double[] r = values.stream().mapToDouble(Double::doubleValue).toArray();
      Arrays.sort(r);
      int n = r.length;
      return n == 0 ? Double.NaN : n % 2 == 1 ? r[n / 2] : (r[n / 2 - 1] + r[n / 2]) / 2;
    }

    Row(String group, String op, String size, String impl, int threads, int weight, Op body) {
      this.group = group;
      this.op = op;
      this.size = size;
      this.impl = impl;
      this.threads = threads;
      this.weight = weight;
      this.body = body;
    }

    double median() {
      return median(rates);
    }

    /**
     * This row's time per call over other's, taken round by round (the two ran within one round,
     * a few hundred milliseconds apart) and the median of those ratios: a machine whose speed
     * drifts from round to round moves both rates of a round alike.
     */
    double pairedTimeOver(Row other) {
      List<Double> ratios = new ArrayList<>();
      for (int r = 0; r < Math.min(rates.size(), other.rates.size()); ++r) {
        ratios.add(other.rates.get(r) / rates.get(r));
      }
      return median(ratios);
    }

    double min() {
      return sorted()[0];
    }

    double max() {
      double[] r = sorted();
      return r[r.length - 1];
    }

    private double[] sorted() {
      double[] r = rates.stream().mapToDouble(Double::doubleValue).toArray();
      Arrays.sort(r);
      return r;
    }
  }

  private final boolean smoke;
  private final int rounds;
  private final long roundNanos;
  private final long warmupNanos;
  private final long memCalls;
  private final boolean memory;
  /** Measures only the groups whose name starts with this (for profiling); no targets then. */
  private final String only;
  private final Path dsaKeys;
  private final Path tsv;
  /** The facade jar's JCA provider, or null in a build that does not have it yet. */
  private final Provider veilSmith = veilSmithProvider();
  /** In the 32-bit VM some targets differ; the provider's are the 64-bit VM's. */
  private final boolean vm32 = "32".equals(System.getProperty("sun.arch.data.model"));
  private final List<Row> allRows = new ArrayList<>();
  private final List<String> tsvLines = new ArrayList<>();
  private final List<String[]> targets = new ArrayList<>();
  private final ExecutorService pool = Executors.newFixedThreadPool(8);
  private final PrintStream out = System.out;
  private static final ThreadMXBean THREADS = ManagementFactory.getThreadMXBean();
  /** CPU time per operation of the last threaded round. */
  private double lastCpuPerOp;

  private JvmBench(String[] args) {
    boolean smokeArg = false;
    Integer roundsArg = null;
    Long roundMs = null;
    Long warmupMs = null;
    Long memArg = null;
    boolean memoryArg = true;
    String onlyArg = null;
    Path dsaKeysArg = null;
    Path tsvArg = null;
    for (int i = 0; i < args.length; ++i) {
      switch (args[i]) {
        case "--smoke":
          smokeArg = true;
          break;
        case "--rounds":
          roundsArg = Integer.parseInt(args[++i]);
          break;
        case "--round-ms":
          roundMs = Long.parseLong(args[++i]);
          break;
        case "--warmup-ms":
          warmupMs = Long.parseLong(args[++i]);
          break;
        case "--mem-calls":
          memArg = Long.parseLong(args[++i]);
          break;
        case "--no-memory":
          memoryArg = false;
          break;
        case "--only":
          onlyArg = args[++i];
          break;
        case "--dsa-keys":
          dsaKeysArg = Path.of(args[++i]);
          break;
        case "--tsv":
          tsvArg = Path.of(args[++i]);
          break;
        default:
          throw new IllegalArgumentException("unknown argument " + args[i]);
      }
    }
    smoke = smokeArg;
    rounds = roundsArg != null ? roundsArg : smoke ? 2 : 7;
    roundNanos = (roundMs != null ? roundMs : smoke ? 5 : 150) * 1_000_000L;
    warmupNanos = (warmupMs != null ? warmupMs : smoke ? 5 : 400) * 1_000_000L;
    memCalls = memArg != null ? memArg : smoke ? 2_000 : 1_000_000;
    memory = memoryArg && onlyArg == null;
    only = onlyArg;
    dsaKeys = dsaKeysArg;
    tsv = tsvArg;
  }

  public static void main(String[] args) throws Exception {
    JvmBench bench = new JvmBench(args);
    try {
      bench.runAll();
    } finally {
      bench.pool.shutdownNow();
    }
  }

  // ---------------------------------------------------------------- inputs

  private static final int[] SIZES = {32, 1024, 1 << 20};

  private static String sizeName(int size) {
    return size >= 1 << 20 ? (size >> 20) + " MiB"
        : size >= 1024     ? (size >> 10) + " KiB"
                           : size + " B";
  }

  private static byte[] bytes(int size, long seed) {
    byte[] b = new byte[size];
    new Random(seed).nextBytes(b);
    return b;
  }

  /**
   * DSA 2048 with a 256-bit q: read from the files in dir if given, else the JDK's default for 2048
   * bits if it is that, else generated.
   */
  private static KeyPair dsaKeyPair(Path dir) throws Exception {
    if (dir != null) {
      KeyFactory kf = KeyFactory.getInstance("DSA", "SUN");
      return new KeyPair(kf.generatePublic(new X509EncodedKeySpec(
                             Files.readAllBytes(dir.resolve("dsa2048_256_spki.der")))),
          kf.generatePrivate(
              new PKCS8EncodedKeySpec(Files.readAllBytes(dir.resolve("dsa2048_256_pkcs8.der")))));
    }
    KeyPairGenerator g = KeyPairGenerator.getInstance("DSA", "SUN");
    g.initialize(2048);
    KeyPair pair = g.generateKeyPair();
    DSAParams p = ((DSAPublicKey) pair.getPublic()).getParams();
    if (p.getQ().bitLength() == 256) {
      return pair;
    }
    AlgorithmParameterGenerator apg = AlgorithmParameterGenerator.getInstance("DSA", "SUN");
    apg.init(new DSAGenParameterSpec(2048, 256));
    AlgorithmParameters params = apg.generateParameters();
    g.initialize(params.getParameterSpec(DSAParameterSpec.class));
    return g.generateKeyPair();
  }

  /** Looked up by name, so that the benchmark builds and runs on a facade jar without it. */
  private static Provider veilSmithProvider() {
    try {
      return (Provider) Class.forName("com.quenvar.trovelis.provider.VeilSmithProvider")
          .getConstructor()
          .newInstance();
    } catch (ReflectiveOperationException e) {
      return null;
    }
  }

  // ---------------------------------------------------------------- harness

  /** Runs the row's body for about one round and records its rate. */
  private void measureRound(Row row) throws Exception {
    if (row.threads == 1 && !row.pooled) {
      row.rates.add(runFor(row, roundNanos));
    } else {
      row.rates.add(runThreads(row, roundNanos));
      row.cpuPerOp.add(lastCpuPerOp);
    }
  }

  private static double runFor(Row row, long nanos) throws Exception {
    Op body = row.body;
    int batch = row.batch;
    long ops = 0;
    long acc = 0;
    long start = System.nanoTime();
    long deadline = start + nanos;
    long now;
    do {
      for (int i = 0; i < batch; ++i) {
        acc += body.run();
      }
      ops += batch;
      now = System.nanoTime();
    } while (now < deadline);
    sink += acc;
    return (double) ops * row.weight * 1e9 / (now - start);
  }

  private double runThreads(Row row, long nanos) throws Exception {
    CountDownLatch ready = new CountDownLatch(row.threads);
    CountDownLatch go = new CountDownLatch(1);
    List<Future<long[]>> results = new ArrayList<>();
    for (int t = 0; t < row.threads; ++t) {
      Callable<long[]> task = () -> {
        ready.countDown();
        go.await();
        Op body = row.body;
        long cpu0 = THREADS.getCurrentThreadCpuTime();
        long start = System.nanoTime();
        long deadline = start + nanos;
        long ops = 0;
        long acc = 0;
        long now;
        do {
          for (int i = 0; i < row.batch; ++i) {
            acc += body.run();
          }
          ops += row.batch;
          now = System.nanoTime();
        } while (now < deadline);
        sink += acc;
        return new long[] {ops, start, now, THREADS.getCurrentThreadCpuTime() - cpu0};
      };
      results.add(pool.submit(task));
    }
    ready.await();
    go.countDown();
    long ops = 0;
    long cpu = 0;
    long first = Long.MAX_VALUE;
    long last = Long.MIN_VALUE;
    for (Future<long[]> f : results) {
      long[] r = f.get();
      ops += r[0];
      cpu += r[3];
      first = Math.min(first, r[1]);
      last = Math.max(last, r[2]);
    }
    lastCpuPerOp = (double) cpu / ((double) ops * row.weight);
    return (double) ops * row.weight * 1e9 / (last - first);
  }

  /** Warms every row of a comparison, then measures them in interleaved rounds. */
  private void measureGroup(List<Row> rows) throws Exception {
    if (only != null) {
      // "group" or "group|implementation", each a prefix.
      String[] sel = only.split("\\|", 2);
      if (!rows.get(0).group.startsWith(sel[0])) {
        return;
      }
      if (sel.length > 1) {
        rows = new ArrayList<>(rows);
        rows.removeIf(r -> !r.impl.startsWith(sel[1]));
      }
    }
    for (Row row : rows) {
      // A first pass picks a batch that takes about a millisecond, so that the clock is read
      // rarely against the work; the second is the warm-up proper at that batch.
      double rate = runFor(row, Math.max(warmupNanos / 4, 1_000_000L)) / row.weight;
      row.batch = (int) Math.max(1, Math.min(1 << 16, rate / 1000 / Math.max(1, row.threads)));
      if (row.threads == 1 && !row.pooled) {
        runFor(row, warmupNanos);
      } else {
        runThreads(row, warmupNanos);
      }
    }
    for (int r = 0; r < rounds; ++r) {
      for (int k = 0; k < rows.size(); ++k) {
        measureRound(rows.get((r + k) % rows.size()));
      }
    }
    for (Row row : rows) {
      allRows.add(row);
      out.printf(Locale.ROOT, "  %-18s %-7s %-42s %2d thr %14.1f ops/s  [%.1f .. %.1f]%s%n", row.op,
          row.size, row.impl, row.threads, row.median(), row.min(), row.max(),
          row.cpuPerOp.isEmpty()
              ? ""
              : String.format(Locale.ROOT, "  cpu %.1f us/call", Row.median(row.cpuPerOp) / 1e3));
      tsvLines.add(String.join("\t", "row", row.group, row.op, row.size, row.impl,
          Integer.toString(row.threads), fmt(row.median()), fmt(row.min()), fmt(row.max()),
          Integer.toString(row.rates.size()),
          row.cpuPerOp.isEmpty() ? "-" : fmt(Row.median(row.cpuPerOp))));
    }
  }

  private static String fmt(double v) {
    return String.format(Locale.ROOT, "%.2f", v);
  }

  private Row find(String group, String impl) {
    for (Row r : allRows) {
      if (r.group.equals(group) && r.impl.equals(impl)) {
        return r;
      }
    }
    throw new IllegalStateException("no row " + group + " / " + impl);
  }

  /** A target on a ratio of medians: "ge" wants at least the threshold, "le" at most. */
  private void target(String name, double ratio, String cmp, double threshold, String how) {
    boolean pass = cmp.equals("ge") ? ratio >= threshold : ratio <= threshold;
    targets.add(new String[] {name, String.format(Locale.ROOT, "%.3f", ratio),
        (cmp.equals("ge") ? ">= " : "<= ") + threshold, pass ? "PASS" : "MISS", how});
  }

  /** A ratio printed for reference, with no target on it. */
  private void info(String name, double ratio, String how) {
    targets.add(new String[] {name, String.format(Locale.ROOT, "%.3f", ratio), "-", "info", how});
  }

  // ---------------------------------------------------------------- rows

  private void runAll() throws Exception {
    Security.addProvider(new BouncyCastleProvider());
    int jdk = Runtime.version().feature();
    out.printf("veilsmith JVM benchmark: %s %s (%s), %d rounds of %d ms, warm-up %d ms%s%n",
        System.getProperty("java.vm.name"), System.getProperty("java.runtime.version"),
        System.getProperty("java.vm.vendor"), rounds, roundNanos / 1_000_000,
        warmupNanos / 1_000_000, smoke ? " (smoke: figures mean nothing)" : "");
    tsvLines.add("info\tjdk\t" + System.getProperty("java.runtime.version"));
    tsvLines.add("info\tvm\t" + System.getProperty("java.vm.name"));
    tsvLines.add("info\tbc\t" + Security.getProvider("BC").getVersionStr());

    KeyPairGenerator ecg = KeyPairGenerator.getInstance("EC", "SunEC");
    ecg.initialize(new ECGenParameterSpec("secp256r1"));
    KeyPair ec = ecg.generateKeyPair();
    byte[] pkcs8 = ec.getPrivate().getEncoded();
    long t0 = System.nanoTime();
    KeyPair dsa = dsaKeyPair(dsaKeys);
    DSAParams dp = ((DSAPublicKey) dsa.getPublic()).getParams();
    out.printf("keys: EC P-256 PKCS#8 %d bytes; DSA %d/%d X.509 %d bytes (made in %d ms)%n",
        pkcs8.length, dp.getP().bitLength(), dp.getQ().bitLength(),
        dsa.getPublic().getEncoded().length, (System.nanoTime() - t0) / 1_000_000);
    byte[] x509 = dsa.getPublic().getEncoded();

    checkAnswers(ec, pkcs8, dsa, x509);
    out.println("provider: " + (veilSmith == null ? "none in this facade jar" : veilSmith.getInfo()));
    if (veilSmith != null) {
      byte[] data = bytes(32, 3);
      Signature s = Signature.getInstance("SHA256withECDSA", veilSmith);
      s.initSign(ec.getPrivate());
      s.update(data);
      Signature v = Signature.getInstance("SHA256withECDSA", "SunEC");
      v.initVerify(ec.getPublic());
      v.update(data);
      require(v.verify(s.sign()), "the provider's signature does not verify under SunEC");
    }

    Provider sunEc = Security.getProvider("SunEC");
    Provider sun = Security.getProvider("SUN");
    Provider bcp = Security.getProvider("BC");
    KeyFactory ecSun = KeyFactory.getInstance("EC", "SunEC");
    KeyFactory ecBc = KeyFactory.getInstance("EC", "BC");
    KeyFactory dsaSun = KeyFactory.getInstance("DSA", "SUN");
    KeyFactory dsaBc = KeyFactory.getInstance("DSA", "BC");

    // ECDSA sign.
    for (int size : SIZES) {
      byte[] data = bytes(size, size);
      String g = "ecdsaSign/" + sizeName(size);
      long key = BenchNatives.osslLoadPrivateKey(pkcs8);
      int n = size >= 1 << 20 ? 1 : 16;
      List<Row> rows = new ArrayList<>();
      rows.add(
          row(g, "veilsmith ecdsaSignNative", () -> VSECC.ecdsaSignNative(data, pkcs8).length));
      rows.add(
          row(g, n, "library direct (init+sign)", () -> BenchNatives.libEcdsaSign(data, pkcs8, n)));
      rows.add(
          row(g, n, "OpenSSL EVP, key decoded once", () -> BenchNatives.osslSign(key, data, n)));
      rows.add(row(g, "SunEC, decode every call",
          signer("SHA256withECDSA", sunEc, ecSun, pkcs8, null, data)));
      rows.add(row(g, "SunEC, key reused",
          signer("SHA256withECDSA", sunEc, null, null, ec.getPrivate(), data)));
      rows.add(row(
          g, "BC, decode every call", signer("SHA256withECDSA", bcp, ecBc, pkcs8, null, data)));
      rows.add(row(g, "BC, key reused",
          signer("SHA256withECDSA", bcp, null, null,
              ecBc.generatePrivate(new PKCS8EncodedKeySpec(pkcs8)), data)));
      if (veilSmith != null && size == 32) {
        // Through java.security.Signature: the way a caller with the provider installed signs.
        rows.add(row(g, "veilsmith Signature, initialised once",
            signerInitOnce("SHA256withECDSA", veilSmith, ec.getPrivate(), data)));
        rows.add(row(g, "veilsmith Signature, initSign every call",
            signer("SHA256withECDSA", veilSmith, null, null, ec.getPrivate(), data)));
        rows.add(row(g, "SunEC Signature, initialised once",
            signerInitOnce("SHA256withECDSA", sunEc, ec.getPrivate(), data)));
      }
      header(g);
      measureGroup(rows);
      BenchNatives.osslFreeKey(key);
    }

    // DSA verify.
    for (int size : SIZES) {
      byte[] data = bytes(size, size + 1);
      Signature s = Signature.getInstance("SHA256withDSA", "SUN");
      s.initSign(dsa.getPrivate());
      s.update(data);
      byte[] sig = s.sign();
      String g = "dsaVerify/" + sizeName(size);
      long key = BenchNatives.osslLoadPublicKey(x509);
      int n = size >= 1 << 20 ? 1 : 8;
      boolean[] rst = new boolean[1];
      List<Row> rows = new ArrayList<>();
      rows.add(row(g, "veilsmith dsaVerifyNative",
          () -> VSDSA.dsaVerifyNative(data, sig, x509, rst) && rst[0] ? 1 : 0));
      rows.add(row(g, n, "library direct (init+verify)",
          () -> BenchNatives.libDsaVerify(data, sig, x509, n)));
      rows.add(row(
          g, n, "OpenSSL EVP, key decoded once", () -> BenchNatives.osslVerify(key, data, sig, n)));
      rows.add(row(g, "SUN, decode every call", verifier(sun, dsaSun, x509, null, data, sig)));
      rows.add(row(g, "SUN, key reused", verifier(sun, null, null, dsa.getPublic(), data, sig)));
      rows.add(row(g, "BC, decode every call", verifier(bcp, dsaBc, x509, null, data, sig)));
      PublicKey bcKey = dsaBc.generatePublic(new X509EncodedKeySpec(x509));
      rows.add(row(g, "BC, key reused", verifier(bcp, null, null, bcKey, data, sig)));
      if (veilSmith != null && size == 32) {
        rows.add(row(g, "veilsmith Signature, initialised once",
            verifierInitOnce(veilSmith, dsa.getPublic(), data, sig)));
        rows.add(row(g, "veilsmith Signature, initVerify every call",
            verifier(veilSmith, null, null, dsa.getPublic(), data, sig)));
        rows.add(row(g, "SUN Signature, initialised once",
            verifierInitOnce(sun, dsa.getPublic(), data, sig)));
        rows.add(row(
            g, "BC Signature, initialised once", verifierInitOnce(bcp, bcKey, data, sig)));
      }
      header(g);
      measureGroup(rows);
      BenchNatives.osslFreeKey(key);
    }

    // Validators and type queries: the key bytes are the only input.
    {
      String g = "isValidPKCS8Bytes";
      List<Row> rows = new ArrayList<>();
      rows.add(row(g, "veilsmith isValidPKCS8Bytes",
          () -> VSECCPrivateKey.isValidPKCS8Bytes(pkcs8) ? 1 : 0));
      rows.add(row(g, 16, "library direct (init)", () -> BenchNatives.libIsValidPkcs8(pkcs8, 16)));
      rows.add(row(g, "JNI floor (region)", () -> BenchNatives.keyFloor(pkcs8) ? 1 : 0));
      rows.add(row(g, "SunEC KeyFactory.generatePrivate",
          () -> ecSun.generatePrivate(new PKCS8EncodedKeySpec(pkcs8)).hashCode()));
      rows.add(row(g, "BC KeyFactory.generatePrivate",
          () -> ecBc.generatePrivate(new PKCS8EncodedKeySpec(pkcs8)).hashCode()));
      header(g);
      measureGroup(rows);
    }
    {
      String g = "isValidX509Bytes";
      List<Row> rows = new ArrayList<>();
      rows.add(row(
          g, "veilsmith isValidX509Bytes", () -> VSDSAPublicKey.isValidX509Bytes(x509) ? 1 : 0));
      rows.add(row(g, 16, "library direct (init)", () -> BenchNatives.libIsValidX509(x509, 16)));
      rows.add(row(g, "JNI floor (region)", () -> BenchNatives.keyFloor(x509) ? 1 : 0));
      rows.add(row(g, "SUN KeyFactory.generatePublic",
          () -> dsaSun.generatePublic(new X509EncodedKeySpec(x509)).hashCode()));
      rows.add(row(g, "BC KeyFactory.generatePublic",
          () -> dsaBc.generatePublic(new X509EncodedKeySpec(x509)).hashCode()));
      header(g);
      measureGroup(rows);
    }
    {
      String g = "getPublicKeyType";
      List<Row> rows = new ArrayList<>();
      rows.add(row(
          g, "veilsmith getPublicKeyType", () -> VSAsymKeyFactory.getPublicKeyType(x509).length()));
      rows.add(
          row(g, 16, "library direct (init+type)", () -> BenchNatives.libPublicKeyType(x509, 16)));
      rows.add(row(
          g, "JNI floor (region + NewStringUTF)", () -> BenchNatives.keyTypeFloor(x509).length()));
      rows.add(row(g, "SUN KeyFactory.generatePublic+getAlgorithm",
          () -> dsaSun.generatePublic(new X509EncodedKeySpec(x509)).getAlgorithm().length()));
      header(g);
      measureGroup(rows);
    }
    {
      String g = "getPrivateKeyType";
      List<Row> rows = new ArrayList<>();
      rows.add(row(g, "veilsmith getPrivateKeyType",
          () -> VSAsymKeyFactory.getPrivateKeyType(pkcs8).length()));
      rows.add(row(
          g, 16, "library direct (init+type)", () -> BenchNatives.libPrivateKeyType(pkcs8, 16)));
      rows.add(row(
          g, "JNI floor (region + NewStringUTF)", () -> BenchNatives.keyTypeFloor(pkcs8).length()));
      rows.add(row(g, "SunEC KeyFactory.generatePrivate+getAlgorithm",
          () -> ecSun.generatePrivate(new PKCS8EncodedKeySpec(pkcs8)).getAlgorithm().length()));
      header(g);
      measureGroup(rows);
    }

    // Hex, both ways.
    HexFormat hf = HexFormat.of();
    for (int size : SIZES) {
      byte[] bin = bytes(size, 7 * size);
      require(BenchNatives.bin2hexFloor(bin).length() == 2 * size, "bin2hex floor length");
      String g = "bin2hex/" + sizeName(size);
      List<Row> rows = new ArrayList<>();
      rows.add(row(g, "veilsmith bin2hex", () -> VSHex.bin2hex(bin).length()));
      rows.add(row(
          g, "JNI floor (region + NewStringUTF)", () -> BenchNatives.bin2hexFloor(bin).length()));
      rows.add(row(g, "HexFormat.formatHex", () -> hf.formatHex(bin).length()));
      rows.add(row(g, "BC Hex.toHexString", () -> Hex.toHexString(bin).length()));
      header(g);
      measureGroup(rows);
    }
    for (int size : SIZES) {
      String hex = hf.formatHex(bytes(size, 11 * size));
      require(BenchNatives.hex2binFloor(hex).length == size, "hex2bin floor length");
      String g = "hex2bin/" + sizeName(size);
      List<Row> rows = new ArrayList<>();
      rows.add(row(g, "veilsmith hex2bin", () -> VSHex.hex2bin(hex).length));
      rows.add(row(
          g, "JNI floor (UTF region + new array)", () -> BenchNatives.hex2binFloor(hex).length));
      rows.add(row(g, "HexFormat.parseHex", () -> hf.parseHex(hex).length));
      rows.add(row(g, "BC Hex.decode", () -> Hex.decode(hex).length));
      header(g);
      measureGroup(rows);
    }

    // Threads: total rate of the natives at 1, 2, 4 and 8 Java threads.
    {
      byte[] data = bytes(32, 32);
      byte[] vdata = bytes(32, 33);
      Signature s = Signature.getInstance("SHA256withDSA", "SUN");
      s.initSign(dsa.getPrivate());
      s.update(vdata);
      byte[] sig = s.sign();
      List<Row> sign = new ArrayList<>();
      List<Row> verify = new ArrayList<>();
      for (int t : new int[] {1, 2, 4, 8}) {
        sign.add(new Row("threads/ecdsaSign", "ecdsaSign", "32 B", "veilsmith ecdsaSignNative", t,
            1, () -> VSECC.ecdsaSignNative(data, pkcs8).length));
        verify.add(new Row(
            "threads/dsaVerify", "dsaVerify", "32 B", "veilsmith dsaVerifyNative", t, 1, () -> {
              boolean[] rst = new boolean[1];
              return VSDSA.dsaVerifyNative(vdata, sig, x509, rst) && rst[0] ? 1 : 0;
            }));
      }
      for (Row r : sign) {
        r.pooled = true;
      }
      for (Row r : verify) {
        r.pooled = true;
      }
      header("threads/ecdsaSign (ops/s over all threads)");
      measureGroup(sign);
      header("threads/dsaVerify (ops/s over all threads)");
      measureGroup(verify);
      if (only != null) {
        return;
      }
      double one = sign.get(0).median();
      double eight = sign.get(3).median();
      target("ecdsaSign 8 threads / 1 thread", eight / one, "ge", 6.0,
          "total ops/s at 8 Java threads over 1 thread, medians");
      info("dsaVerify 8 threads / 1 thread", verify.get(3).median() / verify.get(0).median(),
          "total ops/s at 8 Java threads over 1 thread");
      // With more runnable threads than free cores the total cannot scale whatever the code does;
      // CPU time per call that stays flat says the natives themselves do not contend.
      info("ecdsaSign CPU time per call, 8 threads / 1 thread",
          Row.median(sign.get(3).cpuPerOp) / Row.median(sign.get(0).cpuPerOp),
          "1.0 = no contention; per-thread CPU time from ThreadMXBean");
      info("dsaVerify CPU time per call, 8 threads / 1 thread",
          Row.median(verify.get(3).cpuPerOp) / Row.median(verify.get(0).cpuPerOp),
          "1.0 = no contention; per-thread CPU time from ThreadMXBean");
    }

    computeTargets(jdk);

    if (memory) {
      memoryRows(pkcs8, x509, dsa);
    }

    out.println();
    out.println("Targets (ratios of median ops/s, measured in this run):");
    for (String[] t : targets) {
      out.printf(Locale.ROOT, "  %-58s %8s  %-8s %-5s %s%n", t[0], t[1], t[2], t[3], t[4]);
      tsvLines.add(String.join("\t", "target", t[0], t[1], t[2], t[3], t[4]));
    }
    out.println("checksum " + sink);
    if (tsv != null) {
      Files.write(tsv, tsvLines, StandardCharsets.UTF_8);
    }
  }

  private void computeTargets(int jdk) {
    String g = "ecdsaSign/32 B";
    double ours = find(g, "veilsmith ecdsaSignNative").median();
    double sunEc = find(g, "SunEC, decode every call").median();
    double want = jdk >= 25 ? 5.0 : 15.0;
    // The 32-bit VM's own peers are slower, and OpenSSL's i386 build too: its targets differ.
    double wantOpenSsl = vm32 ? 0.9 : 0.75;
    double wantDsa = vm32 ? 4.0 : 2.3;
    target("ecdsaSign 32 B vs SunEC (JDK " + jdk + ")", ours / sunEc, "ge", want,
        "native ops/s over SunEC ops/s, both decoding PKCS#8 every call");
    info("ecdsaSign 32 B vs SunEC, key reused", ours / find(g, "SunEC, key reused").median(),
        "native decodes every call, SunEC reuses a PrivateKey");
    target("ecdsaSign 32 B vs Bouncy Castle", ours / find(g, "BC, decode every call").median(),
        "ge", 2.5, "both decoding PKCS#8 every call");
    info("ecdsaSign 32 B vs Bouncy Castle, key reused", ours / find(g, "BC, key reused").median(),
        "native decodes every call, BC reuses a PrivateKey");
    target("ecdsaSign 32 B vs OpenSSL key decoded once",
        ours / find(g, "OpenSSL EVP, key decoded once").median(), "ge", wantOpenSsl,
        "native (decode+sign) over EVP_DigestSign with an EVP_PKEY decoded once");

    g = "dsaVerify/32 B";
    ours = find(g, "veilsmith dsaVerifyNative").median();
    double sun = find(g, "SUN, decode every call").median();
    double bc = find(g, "BC, decode every call").median();
    target("dsaVerify 32 B vs faster of SUN and BC", ours / Math.max(sun, bc), "ge", wantDsa,
        "both decoding X.509 every call; faster peer is " + (sun >= bc ? "SUN" : "BC"));
    info("dsaVerify 32 B vs OpenSSL key decoded once",
        ours / find(g, "OpenSSL EVP, key decoded once").median(),
        "native (decode+verify) over EVP_DigestVerify with a key decoded once");

    if (veilSmith != null) {
      providerTargets(jdk == 17 && !vm32);
    }

    String[][] bridge = {
        {"ecdsaSign/32 B", "veilsmith ecdsaSignNative", "library direct (init+sign)"},
        {"dsaVerify/32 B", "veilsmith dsaVerifyNative", "library direct (init+verify)"},
        {"isValidPKCS8Bytes", "veilsmith isValidPKCS8Bytes", "library direct (init)"},
        {"isValidX509Bytes", "veilsmith isValidX509Bytes", "library direct (init)"},
        {"getPublicKeyType", "veilsmith getPublicKeyType", "library direct (init+type)"},
        {"getPrivateKeyType", "veilsmith getPrivateKeyType", "library direct (init+type)"},
    };
    for (String[] b : bridge) {
      double nat = find(b[0], b[1]).median();
      double direct = find(b[0], b[2]).median();
      target("bridge " + b[0] + ": time native / time direct", direct / nat, "le", 1.03,
          "per-call time through JNI over the same library calls made in C++ on copies taken once");
      // Where the bridge's time goes: the JNI calls a native cannot avoid (the floor), and the
      // rest, which is the native's own (allocation, wipe, checks) and the VM's transition.
      Row floor = allRows.stream()
                      .filter(r -> r.group.equals(b[0]) && r.impl.startsWith("JNI floor"))
                      .findFirst()
                      .orElse(null);
      if (floor != null) {
        double overNs = 1e9 / nat - 1e9 / direct;
        double floorNs = 1e9 / floor.median();
        info("bridge " + b[0] + ": ns per call over direct", overNs,
            String.format(Locale.ROOT,
                "of which %.0f ns is the JNI floor (whole call to a native that only copies"
                    + " the key%s)",
                floorNs, b[0].startsWith("get") ? " and makes the name" : ""));
      }
    }
    for (String op : new String[] {"bin2hex", "hex2bin"}) {
      for (int size : SIZES) {
        String grp = op + "/" + sizeName(size);
        Row natRow = find(grp, "veilsmith " + op);
        Row floorRow = allRows.stream()
                           .filter(r -> r.group.equals(grp) && r.impl.startsWith("JNI floor"))
                           .findFirst()
                           .get();
        double nat = natRow.median();
        double hexFormat =
            find(grp, op.equals("bin2hex") ? "HexFormat.formatHex" : "HexFormat.parseHex").median();
        // Paired by round; the ratio of the two medians is given beside it.
        double paired = natRow.pairedTimeOver(floorRow);
        String how = String.format(Locale.ROOT,
            "per-call time over the JNI floor, median of the rounds' ratios (ratio of medians %.3f);"
                + " HexFormat/native speed %.2f",
            floorRow.median() / nat, hexFormat / nat);
        if (size >= 1024) {
          target(grp + ": time native / time floor", paired, "le", 1.15, how);
        } else {
          info(grp + ": time native / time floor", paired, how);
        }
      }
    }
  }

  /** Through java.security.Signature; targets on the 64-bit JDK 17, for reference elsewhere. */
  private void providerTargets(boolean targets) {
    String g = "ecdsaSign/32 B";
    double once = find(g, "veilsmith Signature, initialised once").median();
    double every = find(g, "veilsmith Signature, initSign every call").median();
    double nat = find(g, "veilsmith ecdsaSignNative").median();
    double sunEc = find(g, "SunEC Signature, initialised once").median();
    ratio(targets, "Signature: ecdsaSign 32 B vs SunEC", once / sunEc, 15.0,
        "both through Signature, initialised once with the key, update+sign per call");
    ratio(targets, "Signature: ecdsaSign 32 B vs the bare native", once / nat, 0.95,
        "VeilSmith Signature initialised once over ecdsaSignNative on the key's own bytes");
    info("Signature: ecdsaSign 32 B, initSign every call vs SunEC",
        every / find(g, "SunEC, key reused").median(),
        "both initSign with a key object, update and sign per call");
    info("Signature: ecdsaSign 32 B, initSign every call vs the bare native", every / nat,
        "initSign checks the key with isValidPKCS8Bytes each time");
    g = "dsaVerify/32 B";
    once = find(g, "veilsmith Signature, initialised once").median();
    every = find(g, "veilsmith Signature, initVerify every call").median();
    double sun = find(g, "SUN Signature, initialised once").median();
    double bc = find(g, "BC Signature, initialised once").median();
    ratio(targets, "Signature: dsaVerify 32 B vs faster of SUN and BC", once / Math.max(sun, bc),
        2.3, "all through Signature, initialised once, update+verify per call; faster peer is "
            + (sun >= bc ? "SUN" : "BC"));
    info("Signature: dsaVerify 32 B vs the bare native",
        once / find(g, "veilsmith dsaVerifyNative").median(),
        "VeilSmith Signature initialised once over dsaVerifyNative on the key's own bytes");
    info("Signature: dsaVerify 32 B, initVerify every call vs faster of SUN and BC",
        every
            / Math.max(find(g, "SUN, key reused").median(), find(g, "BC, key reused").median()),
        "all initVerify with a key object, update and verify per call");
  }

  /** A target where it applies, else the same ratio for reference. */
  private void ratio(boolean isTarget, String name, double ratio, double threshold, String how) {
    if (isTarget) {
      target(name, ratio, "ge", threshold, how);
    } else {
      info(name, ratio, how + " (target " + threshold + " on the 64-bit JDK 17)");
    }
  }

  private void header(String g) {
    out.println("[" + g + "]");
  }

  private static Row row(String group, String impl, Op body) {
    return row(group, 1, impl, body);
  }

  private static Row row(String group, int weight, String impl, Op body) {
    int slash = group.indexOf('/');
    String op = slash < 0 ? group : group.substring(0, slash);
    String size = slash < 0 ? "-" : group.substring(slash + 1);
    return new Row(group, op, size, impl, 1, weight, body);
  }

  /** A Signature kept across calls, with the key either decoded from bytes each call or fixed. */
  private static Op signer(String alg, Provider provider, KeyFactory kf, byte[] pkcs8,
      PrivateKey fixed, byte[] data) throws Exception {
    Signature s = Signature.getInstance(alg, provider);
    return () -> {
      PrivateKey k = kf != null ? kf.generatePrivate(new PKCS8EncodedKeySpec(pkcs8)) : fixed;
      s.initSign(k);
      s.update(data);
      return s.sign().length;
    };
  }

  private static Op verifier(Provider provider, KeyFactory kf, byte[] x509, PublicKey fixed,
      byte[] data, byte[] sig) throws Exception {
    Signature s = Signature.getInstance("SHA256withDSA", provider);
    return () -> {
      PublicKey k = kf != null ? kf.generatePublic(new X509EncodedKeySpec(x509)) : fixed;
      s.initVerify(k);
      s.update(data);
      return s.verify(sig) ? 1 : 0;
    };
  }

  /**
   * A Signature initialised once, then one message per call: JCA leaves it initialised with the
   * same key after each sign, so a caller signing many messages with one key does this.
   */
  private static Op signerInitOnce(String alg, Provider provider, PrivateKey key, byte[] data)
      throws Exception {
    Signature s = Signature.getInstance(alg, provider);
    s.initSign(key);
    return () -> {
      s.update(data);
      return s.sign().length;
    };
  }

  /** The same for verification; a signature that does not hold ends the run. */
  private static Op verifierInitOnce(Provider provider, PublicKey key, byte[] data, byte[] sig)
      throws Exception {
    Signature s = Signature.getInstance("SHA256withDSA", provider);
    s.initVerify(key);
    require(s.getProvider() == provider, provider.getName() + " does not serve SHA256withDSA");
    return () -> {
      s.update(data);
      if (!s.verify(sig)) {
        throw new IllegalStateException(provider.getName() + " rejects SUN's signature");
      }
      return 1;
    };
  }

  /** Every native gives what the peers agree with before anything is timed. */
  private static void checkAnswers(KeyPair ec, byte[] pkcs8, KeyPair dsa, byte[] x509)
      throws Exception {
    byte[] data = bytes(32, 1);
    byte[] sig = VSECC.ecdsaSignNative(data, pkcs8);
    Signature v = Signature.getInstance("SHA256withECDSA", "SunEC");
    v.initVerify(ec.getPublic());
    v.update(data);
    require(
        sig != null && v.verify(sig), "ecdsaSignNative's signature does not verify under SunEC");
    Signature s = Signature.getInstance("SHA256withDSA", "SUN");
    s.initSign(dsa.getPrivate());
    s.update(data);
    byte[] dsig = s.sign();
    boolean[] rst = new boolean[1];
    require(VSDSA.dsaVerifyNative(data, dsig, x509, rst) && rst[0],
        "dsaVerifyNative rejects SUN's signature");
    require(VSECCPrivateKey.isValidPKCS8Bytes(pkcs8), "isValidPKCS8Bytes rejects the JDK's EC key");
    require(VSDSAPublicKey.isValidX509Bytes(x509), "isValidX509Bytes rejects the JDK's DSA key");
    require(VSAsymKeyFactory.getPublicKeyType(x509).equals(VSAsymKeyFactory.DSA_PUBLIC),
        "getPublicKeyType");
    require(VSAsymKeyFactory.getPrivateKeyType(pkcs8).equals(VSAsymKeyFactory.ECC_PRIVATE),
        "getPrivateKeyType");
    byte[] bin = bytes(1024, 2);
    String hex = VSHex.bin2hex(bin);
    require(hex.equals(HexFormat.of().formatHex(bin)), "bin2hex differs from HexFormat");
    require(Arrays.equals(VSHex.hex2bin(hex), bin), "hex2bin does not give the bytes back");
    require(BenchNatives.bin2hexFloor(bin).length() == hex.length(), "bin2hex floor length");
    require(BenchNatives.hex2binFloor(hex).length == bin.length, "hex2bin floor length");
    require(BenchNatives.libEcdsaSign(data, pkcs8, 1) > 0, "direct sign");
    require(BenchNatives.libDsaVerify(data, dsig, x509, 1) == 1, "direct verify");
    long key = BenchNatives.osslLoadPrivateKey(pkcs8);
    require(key != 0 && BenchNatives.osslSign(key, data, 1) > 0, "OpenSSL sign");
    BenchNatives.osslFreeKey(key);
    key = BenchNatives.osslLoadPublicKey(x509);
    require(key != 0 && BenchNatives.osslVerify(key, data, dsig, 1) == 1, "OpenSSL verify");
    BenchNatives.osslFreeKey(key);
  }

  private static void require(boolean ok, String what) {
    if (!ok) {
      throw new IllegalStateException("answer check failed: " + what);
    }
  }

  // ---------------------------------------------------------------- memory

  private static long rssKiB() throws IOException {
    for (String line : Files.readAllLines(Path.of("/proc/self/status"))) {
      if (line.startsWith("VmRSS:")) {
        return Long.parseLong(line.replaceAll("[^0-9]", ""));
      }
    }
    return -1;
  }

  /** Splits n calls of body over the pool's 8 threads. */
  private void calls(Op body, long n) throws Exception {
    List<Future<Long>> fs = new ArrayList<>();
    int threads = 8;
    for (int t = 0; t < threads; ++t) {
      long share = n / threads + (t < n % threads ? 1 : 0);
      fs.add(pool.submit(() -> {
        long acc = 0;
        for (long i = 0; i < share; ++i) {
          acc += body.run();
        }
        return acc;
      }));
    }
    for (Future<Long> f : fs) {
      sink += f.get();
    }
  }

  private void memoryRows(byte[] pkcs8, byte[] x509, KeyPair dsa) throws Exception {
    byte[] data = bytes(32, 5);
    Signature s = Signature.getInstance("SHA256withDSA", "SUN");
    s.initSign(dsa.getPrivate());
    s.update(data);
    byte[] sig = s.sign();
    byte[] bin = bytes(1024, 6);
    String hex = HexFormat.of().formatHex(bin);
    Object[][] natives = {{"dsaVerifyNative", (Op) () -> {boolean[] rst = new boolean[1];
    return VSDSA.dsaVerifyNative(data, sig, x509, rst) ? 1 : 0;
  }
}
, {"ecdsaSignNative", (Op) () -> VSECC.ecdsaSignNative(data, pkcs8).length},
    {"isValidPKCS8Bytes", (Op) () -> VSECCPrivateKey.isValidPKCS8Bytes(pkcs8) ? 1 : 0},
    {"isValidX509Bytes", (Op) () -> VSDSAPublicKey.isValidX509Bytes(x509) ? 1 : 0},
    {"getPublicKeyType", (Op) () -> VSAsymKeyFactory.getPublicKeyType(x509).length()},
    {"getPrivateKeyType", (Op) () -> VSAsymKeyFactory.getPrivateKeyType(pkcs8).length()},
    {"bin2hex (1 KiB)", (Op) () -> VSHex.bin2hex(bin).length()},
    {"hex2bin (1 KiB)", (Op) () -> VSHex.hex2bin(hex).length},
}
;
out.printf("[memory: resident size around %d calls of each native, 8 threads]%n", memCalls);
// RSS is read before the calls and after each quarter of them. A leak grows it at every
// quarter; the VM's own noise (a malloc arena, the code cache) is a step, mostly early. The
// verdict is on the last three quarters: a leak of 2 bytes a call shows there as 1.5 MB.
long allowKiB = Math.max(256, memCalls * 3 / 4 / 1024);
// Every native once before any is measured: the pool's threads get their malloc arenas and
// the library its lazily made tables, which are not what is looked for.
for (Object[] n : natives) {
  calls((Op) n[1], Math.max(200, memCalls / 50));
}
for (Object[] n : natives) {
  Op body = (Op) n[1];
  calls(body, Math.max(1000, memCalls / 100));
  System.gc();
  Thread.sleep(50);
  long[] rss = new long[5];
  rss[0] = rssKiB();
  long t = System.nanoTime();
  for (int q = 1; q <= 4; ++q) {
    calls(body, memCalls / 4);
    System.gc();
    Thread.sleep(20);
    rss[q] = rssKiB();
  }
  long delta = rss[4] - rss[0];
  long late = rss[4] - rss[1];
  boolean pass = late <= allowKiB;
  out.printf(Locale.ROOT,
      "  %-20s RSS KiB %d -> %d -> %d -> %d -> %d  delta %+d KiB, last 3/4 %+d KiB  (%.2f s)  %s%n",
      n[0], rss[0], rss[1], rss[2], rss[3], rss[4], delta, late, (System.nanoTime() - t) / 1e9,
      pass ? "PASS" : "MISS");
  tsvLines.add(String.join("\t", "mem", (String) n[0], Long.toString(memCalls),
      Long.toString(rss[0]), Long.toString(rss[4]), Long.toString(delta), pass ? "PASS" : "MISS",
      rss[1] + " / " + rss[2] + " / " + rss[3], Long.toString(late)));
  targets.add(new String[] {
      "memory " + n[0] + ": RSS growth KiB over the last 3/4 of " + memCalls + " calls",
      Long.toString(late), "<= " + allowKiB, pass ? "PASS" : "MISS",
      "VmRSS after all calls minus after the first quarter, heap pre-touched; whole delta " + delta
          + " KiB"});
}
}
}
