package com.quenvar.trovelis.bench;

import com.quenvar.trovelis.common.veilsmith.VSAsymKeyFactory;
import com.quenvar.trovelis.common.veilsmith.VSDSA;
import com.quenvar.trovelis.common.veilsmith.VSDSAPublicKey;
import com.quenvar.trovelis.common.veilsmith.VSECC;
import com.quenvar.trovelis.common.veilsmith.VSECCPrivateKey;
import com.quenvar.trovelis.common.veilsmith.VSHex;
import com.quenvar.trovelis.provider.VeilSmithProvider;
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
import java.util.HashMap;
import java.util.HashSet;
import java.util.HexFormat;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Random;
import java.util.Set;
import java.util.TreeSet;
import java.util.concurrent.Callable;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.function.LongToIntFunction;
import org.bouncycastle.jce.provider.BouncyCastleProvider;
import org.bouncycastle.util.encoders.Hex;

/**
 * The natives against what a Java caller would use instead, all in one VM so that every ratio is
 * taken side by side: the rows of one group are warmed together and then measured in interleaved
 * rounds, so that a noisy neighbour on the machine hits all of them alike. Each round starts one
 * row further on, so that no row always follows the same one: a row that leaves much garbage would
 * otherwise charge its collections to the row after it, round after round.
 *
 * <p>Which groups there are, which rows each has and every target are the lines of {@code
 * bench/benchmarks.tsv}; this class knows how to run each row ({@link #body}) and how to compute
 * each form of ratio ({@link #judge}).
 *
 * <p>Usage: {@code JvmBench --plan FILE [--smoke] [--rounds N] [--round-ms M] [--warmup-ms M]
 * [--mem-calls N] [--no-memory] [--only GROUP[|IMPL]] [--rerun TSV] [--dsa-keys DIR] [--tsv
 * FILE]}
 *
 * <p>With {@code --rerun}, only the groups of the targets that TSV (an earlier run's output) has
 * as missed, and the memory rows of the natives it has as missed, are measured again, on their
 * own, and only those targets are judged.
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

  /** How one row runs: each call of op does weight operations. */
  record Body(int weight, Op op) {
    static Body of(Op op) {
      return new Body(1, op);
    }
  }

  /** A row that this VM or this build cannot run; its group is left out and its targets say so. */
  static final class Skip extends Exception {
    private static final long serialVersionUID = 1L;

    Skip(String why) {
      super(why);
    }
  }

  /** A row line of the plan: the implementation impl of op at each size. */
  record RowLine(String op, List<Integer> sizes, String impl, List<Integer> threads,
      boolean turns) {}

  /** A memory line of the plan: calls calls of the native. */
  record MemLine(String nat, long calls) {}

  /** A target line of the plan; a, b, c name rows as "GROUP|IMPLEMENTATION[@THREADS]". */
  record TargetLine(String name, String form, String want, Set<String> where, String a, String b,
      String c, String how) {
    List<String> refs() {
      List<String> r = new ArrayList<>(List.of(a, b));
      if (!c.equals("-")) {
        r.add(c);
      }
      return r;
    }

    String key() {
      return form + "\t" + a + "\t" + b + "\t" + c;
    }
  }

  /** One measured line: an operation of one implementation at one size. */
  static final class Row {
    final String group;
    final String op;
    final String size;
    final String impl;
    final int threads;
    /** Operations done by one call of the body. */
    final int weight;
    final Op body;
    final List<Double> rates = new ArrayList<>();
    /** CPU time of the row's threads per operation, one entry per threaded round. */
    final List<Double> cpuPerOp = new ArrayList<>();
    int batch = 1;

    Row(String group, String op, String size, String impl, int threads, Body body) {
      this.group = group;
      this.op = op;
      this.size = size;
      this.impl = impl;
      this.threads = threads;
      this.weight = body.weight();
      this.body = body.op();
    }

    static double median(List<Double> values) {
      double[] r = values.stream().mapToDouble(Double::doubleValue).toArray();
      Arrays.sort(r);
      int n = r.length;
      return n == 0 ? Double.NaN : n % 2 == 1 ? r[n / 2] : (r[n / 2 - 1] + r[n / 2]) / 2;
    }

    double median() {
      return median(rates);
    }

    /** Nanoseconds per operation in round r. */
    double nanos(int r) {
      return 1e9 / rates.get(r);
    }

    /** Run on the pool, so that even one thread's CPU time is taken like the others'. */
    boolean pooled() {
      return op.startsWith("threads/");
    }

    String ref() {
      return group + "|" + impl + (pooled() ? "@" + threads : "");
    }

    double min() {
      return rates.stream().mapToDouble(Double::doubleValue).min().orElse(Double.NaN);
    }

    double max() {
      return rates.stream().mapToDouble(Double::doubleValue).max().orElse(Double.NaN);
    }
  }

  private final boolean smoke;
  private final int rounds;
  private final long roundNanos;
  private final long warmupNanos;
  /** Calls of each native for the memory rows, in place of the plan's; 0 keeps the plan's. */
  private final long memCalls;
  private final boolean memory;
  /** Measures only the groups whose name starts with this (for profiling); no targets then. */
  private final String only;
  private final Path plan;
  private final Path rerun;
  private final Path dsaKeys;
  private final Path tsv;
  private final Provider veilSmith = new VeilSmithProvider();
  /** The run's name in the plan's WHERE column. */
  private final String vm = "32".equals(System.getProperty("sun.arch.data.model"))
      ? "i386"
      : "jdk" + Runtime.version().feature();
  private final Map<String, Row> measured = new LinkedHashMap<>();
  /** Groups left out, with the reason. */
  private final Map<String, String> skipped = new LinkedHashMap<>();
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
    Path planArg = null;
    Path rerunArg = null;
    Path dsaKeysArg = null;
    Path tsvArg = null;
    for (int i = 0; i < args.length; ++i) {
      switch (args[i]) {
        case "--smoke" -> smokeArg = true;
        case "--rounds" -> roundsArg = Integer.parseInt(args[++i]);
        case "--round-ms" -> roundMs = Long.parseLong(args[++i]);
        case "--warmup-ms" -> warmupMs = Long.parseLong(args[++i]);
        case "--mem-calls" -> memArg = Long.parseLong(args[++i]);
        case "--no-memory" -> memoryArg = false;
        case "--only" -> onlyArg = args[++i];
        case "--plan" -> planArg = Path.of(args[++i]);
        case "--rerun" -> rerunArg = Path.of(args[++i]);
        case "--dsa-keys" -> dsaKeysArg = Path.of(args[++i]);
        case "--tsv" -> tsvArg = Path.of(args[++i]);
        default -> throw new IllegalArgumentException("unknown argument " + args[i]);
      }
    }
    if (planArg == null) {
      throw new IllegalArgumentException("--plan FILE (bench/benchmarks.tsv) is required");
    }
    smoke = smokeArg;
    rounds = roundsArg != null ? roundsArg : smoke ? 2 : 7;
    roundNanos = (roundMs != null ? roundMs : smoke ? 5 : 150) * 1_000_000L;
    warmupNanos = (warmupMs != null ? warmupMs : smoke ? 5 : 400) * 1_000_000L;
    memCalls = memArg != null ? memArg : smoke ? 2_000 : 0;
    memory = memoryArg && onlyArg == null;
    only = onlyArg;
    plan = planArg;
    rerun = rerunArg;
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

  // ---------------------------------------------------------------- the plan

  private final List<RowLine> rowLines = new ArrayList<>();
  private final List<MemLine> memLines = new ArrayList<>();
  private final List<TargetLine> targetLines = new ArrayList<>();

  private static List<Integer> ints(String field) {
    List<Integer> r = new ArrayList<>();
    if (!field.equals("-")) {
      for (String s : field.split(",")) {
        r.add(Integer.parseInt(s.trim()));
      }
    }
    return r;
  }

  private void readPlan() throws IOException {
    for (String line : Files.readAllLines(plan, StandardCharsets.UTF_8)) {
      if (line.isBlank() || line.startsWith("#")) {
        continue;
      }
      String[] f = line.split("\t");
      switch (f[0]) {
        case "row" -> rowLines.add(new RowLine(
            f[1], ints(f[2]), f[3], ints(f[5]), f.length > 6 && f[6].equals("turns")));
        case "mem" -> memLines.add(new MemLine(f[1], Long.parseLong(f[2])));
        case "target" -> targetLines.add(new TargetLine(f[1], f[2], f[3],
            new HashSet<>(Arrays.asList(f[4].split(","))), f[5], f[6], f[7], f[8]));
        default -> throw new IllegalArgumentException("plan: unknown line " + line);
      }
    }
  }

  /** The groups in the order the plan first names them, each with its rows' lines at its size. */
  private Map<String, List<RowLine>> groups() {
    Map<String, List<RowLine>> g = new LinkedHashMap<>();
    for (RowLine r : rowLines) {
      for (int size : r.sizes().isEmpty() ? List.of(-1) : r.sizes()) {
        g.computeIfAbsent(groupName(r.op(), size), k -> new ArrayList<>())
            .add(new RowLine(r.op(), List.of(size), r.impl(), r.threads(), r.turns()));
      }
    }
    return g;
  }

  private static String groupName(String op, int size) {
    return size < 0 ? op : op + "/" + sizeName(size);
  }

  /** The group part of a row reference. */
  private static String groupOf(String ref) {
    return ref.substring(0, ref.indexOf('|'));
  }

  // ---------------------------------------------------------------- inputs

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

  private KeyPair ec;
  private byte[] pkcs8;
  private KeyPair dsa;
  private byte[] x509;
  private Provider sunEc;
  private Provider sun;
  private Provider bcp;
  private KeyFactory ecSun;
  private KeyFactory ecBc;
  private KeyFactory dsaSun;
  private KeyFactory dsaBc;
  private final HexFormat hf = HexFormat.of();
  /** OpenSSL's own keys, decoded once for the whole run. */
  private long osslPrivate;
  private long osslPublic;

  private void makeInputs() throws Exception {
    Security.addProvider(new BouncyCastleProvider());
    KeyPairGenerator ecg = KeyPairGenerator.getInstance("EC", "SunEC");
    ecg.initialize(new ECGenParameterSpec("secp256r1"));
    ec = ecg.generateKeyPair();
    pkcs8 = ec.getPrivate().getEncoded();
    long t0 = System.nanoTime();
    dsa = dsaKeyPair(dsaKeys);
    x509 = dsa.getPublic().getEncoded();
    DSAParams dp = ((DSAPublicKey) dsa.getPublic()).getParams();
    out.printf("keys: EC P-256 PKCS#8 %d bytes; DSA %d/%d X.509 %d bytes (made in %d ms)%n",
        pkcs8.length, dp.getP().bitLength(), dp.getQ().bitLength(), x509.length,
        (System.nanoTime() - t0) / 1_000_000);
    sunEc = Security.getProvider("SunEC");
    sun = Security.getProvider("SUN");
    bcp = Security.getProvider("BC");
    ecSun = KeyFactory.getInstance("EC", "SunEC");
    ecBc = KeyFactory.getInstance("EC", "BC");
    dsaSun = KeyFactory.getInstance("DSA", "SUN");
    dsaBc = KeyFactory.getInstance("DSA", "BC");
    osslPrivate = BenchNatives.osslLoadPrivateKey(pkcs8);
    osslPublic = BenchNatives.osslLoadPublicKey(x509);
  }

  /**
   * SUN's signature of each message, made once: DSA signs with a fresh nonce every time, and the
   * time to verify depends on the signature, so every row of a group verifies the same one.
   */
  private final Map<String, byte[]> dsaSignatures = new HashMap<>();

  private byte[] dsaSignature(byte[] data) throws Exception {
    String key = hf.formatHex(data);
    byte[] made = dsaSignatures.get(key);
    if (made == null) {
      Signature s = Signature.getInstance("SHA256withDSA", "SUN");
      s.initSign(dsa.getPrivate());
      s.update(data);
      made = s.sign();
      dsaSignatures.put(key, made);
    }
    return made;
  }

  // ---------------------------------------------------------------- how each row runs

  /** The body of one row of the plan. */
  private Body body(String planOp, int size, String impl) throws Exception {
    // "threads/ecdsaSign" and "bridge/ecdsaSign" run the rows of "ecdsaSign".
    String op = planOp.substring(planOp.indexOf('/') + 1);
    return switch (op) {
      case "ecdsaSign" -> signBody(size, impl);
      case "dsaVerify" -> verifyBody(size, impl);
      case "ecdsaVerify", "dsaSign" -> handedOverBody(op, impl);
      case "isValidPKCS8Bytes", "isValidX509Bytes", "getPublicKeyType", "getPrivateKeyType" ->
          keyBody(op, impl);
      case "bin2hex", "hex2bin" -> hexBody(op, size, impl);
      default -> throw new IllegalArgumentException("no rows for " + op);
    };
  }

  private Body signBody(int size, String impl) throws Exception {
    byte[] data = bytes(size, size);
    int n = size >= 1 << 20 ? 1 : 16;
    return switch (impl) {
      case "veilsmith ecdsaSignNative" -> Body.of(() -> VSECC.ecdsaSignNative(data, pkcs8).length);
      case "library, one call per trip" ->
          held(data, new byte[0], pkcs8, BenchNatives::heldEcdsaSign);
      case "JNI floor (copies + new array)" ->
          Body.of(() -> BenchNatives.ecdsaSignFloor(data, pkcs8).length);
      case "JNI floor around the library call" -> {
        long h = hold(data, new byte[0], pkcs8, BenchNatives::heldEcdsaSign);
        yield Body.of(() -> BenchNatives.ecdsaSignFloorAround(data, pkcs8, h).length);
      }
      case "OpenSSL EVP, key decoded once" ->
          new Body(n, () -> BenchNatives.osslSign(osslPrivate, data, n));
      case "SunEC, decode every call" ->
          Body.of(signer("SHA256withECDSA", sunEc, ecSun, null, data));
      case "SunEC, key reused" -> Body.of(signer("SHA256withECDSA", sunEc, null, ec.getPrivate(),
          data));
      case "BC, decode every call" -> Body.of(signer("SHA256withECDSA", bcp, ecBc, null, data));
      case "BC, key reused" -> Body.of(signer("SHA256withECDSA", bcp, null,
          ecBc.generatePrivate(new PKCS8EncodedKeySpec(pkcs8)), data));
      case "veilsmith Signature, initialised once" ->
          Body.of(signerInitOnce("SHA256withECDSA", veilSmith, ec.getPrivate(), data));
      case "veilsmith Signature, initSign every call" ->
          Body.of(signer("SHA256withECDSA", veilSmith, null, ec.getPrivate(), data));
      case "SunEC Signature, initialised once" ->
          Body.of(signerInitOnce("SHA256withECDSA", sunEc, ec.getPrivate(), data));
      default -> throw new IllegalArgumentException("no row ecdsaSign " + impl);
    };
  }

  private Body verifyBody(int size, String impl) throws Exception {
    byte[] data = bytes(size, size + 1);
    byte[] sig = dsaSignature(data);
    int n = size >= 1 << 20 ? 1 : 8;
    PublicKey pub = dsa.getPublic();
    return switch (impl) {
      case "veilsmith dsaVerifyNative" -> Body.of(() -> {
        boolean[] rst = new boolean[1];
        return VSDSA.dsaVerifyNative(data, sig, x509, rst) && rst[0] ? 1 : 0;
      });
      case "library, one call per trip" -> held(data, sig, x509, BenchNatives::heldDsaVerify);
      case "JNI floor (copies + boolean region)" -> Body.of(() -> {
        boolean[] rst = new boolean[1];
        return BenchNatives.dsaVerifyFloor(data, sig, x509, rst) && rst[0] ? 1 : 0;
      });
      case "JNI floor around the library call" -> {
        long h = hold(data, sig, x509, BenchNatives::heldDsaVerify);
        yield Body.of(() -> {
          boolean[] rst = new boolean[1];
          return BenchNatives.dsaVerifyFloorAround(data, sig, x509, rst, h) && rst[0] ? 1 : 0;
        });
      }
      case "OpenSSL EVP, key decoded once" ->
          new Body(n, () -> BenchNatives.osslVerify(osslPublic, data, sig, n));
      case "SUN, decode every call" -> Body.of(verifier(sun, dsaSun, null, data, sig));
      case "SUN, key reused" -> Body.of(verifier(sun, null, pub, data, sig));
      case "BC, decode every call" -> Body.of(verifier(bcp, dsaBc, null, data, sig));
      case "BC, key reused" -> Body.of(
          verifier(bcp, null, dsaBc.generatePublic(new X509EncodedKeySpec(x509)), data, sig));
      case "veilsmith Signature, initialised once" ->
          Body.of(verifierInitOnce(veilSmith, pub, data, sig));
      case "veilsmith Signature, initVerify every call" ->
          Body.of(verifier(veilSmith, null, pub, data, sig));
      case "SUN Signature, initialised once" -> Body.of(verifierInitOnce(sun, pub, data, sig));
      case "BC Signature, initialised once" -> Body.of(verifierInitOnce(
          bcp, dsaBc.generatePublic(new X509EncodedKeySpec(x509)), data, sig));
      default -> throw new IllegalArgumentException("no row dsaVerify " + impl);
    };
  }

  /**
   * The half of an algorithm that VeilSmith does not do itself, from a Signature asked for by
   * provider, against the JDK provider that it hands the work to.
   */
  private Body handedOverBody(String op, String impl) throws Exception {
    byte[] data = bytes(32, 9);
    boolean verify = op.equals("ecdsaVerify");
    String alg = verify ? "SHA256withECDSA" : "SHA256withDSA";
    Provider jdk = verify ? sunEc : sun;
    Provider p = impl.startsWith("veilsmith") ? veilSmith : jdk;
    if (verify) {
      Signature s = Signature.getInstance(alg, sunEc);
      s.initSign(ec.getPrivate());
      s.update(data);
      byte[] sig = s.sign();
      Signature v = Signature.getInstance(alg, p);
      try {
        v.initVerify(ec.getPublic());
      } catch (java.security.InvalidKeyException e) {
        throw new Skip(p.getName() + " does not hand ECDSA verification over: " + e.getMessage());
      }
      return Body.of(() -> {
        v.initVerify(ec.getPublic());
        v.update(data);
        if (!v.verify(sig)) {
          throw new IllegalStateException(p.getName() + " rejects SunEC's signature");
        }
        return 1;
      });
    }
    Signature s = Signature.getInstance(alg, p);
    try {
      s.initSign(dsa.getPrivate());
    } catch (java.security.InvalidKeyException e) {
      throw new Skip(p.getName() + " does not hand DSA signing over: " + e.getMessage());
    }
    Signature v = Signature.getInstance(alg, sun);
    v.initVerify(dsa.getPublic());
    s.update(data);
    v.update(data);
    require(v.verify(s.sign()), p.getName() + "'s DSA signature does not verify under SUN");
    return Body.of(() -> {
      s.initSign(dsa.getPrivate());
      s.update(data);
      return s.sign().length;
    });
  }

  private Body keyBody(String op, String impl) throws Exception {
    byte[] none = new byte[0];
    return switch (op + "|" + impl) {
      case "isValidPKCS8Bytes|veilsmith isValidPKCS8Bytes" ->
          Body.of(() -> VSECCPrivateKey.isValidPKCS8Bytes(pkcs8) ? 1 : 0);
      case "isValidPKCS8Bytes|library, one call per trip" ->
          held(none, none, pkcs8, BenchNatives::heldIsValidPkcs8);
      case "isValidPKCS8Bytes|JNI floor (copy)" ->
          Body.of(() -> BenchNatives.keyFloor(pkcs8) ? 1 : 0);
      case "isValidPKCS8Bytes|SunEC KeyFactory.generatePrivate" ->
          Body.of(() -> ecSun.generatePrivate(new PKCS8EncodedKeySpec(pkcs8)).hashCode());
      case "isValidPKCS8Bytes|BC KeyFactory.generatePrivate" ->
          Body.of(() -> ecBc.generatePrivate(new PKCS8EncodedKeySpec(pkcs8)).hashCode());
      case "isValidX509Bytes|veilsmith isValidX509Bytes" ->
          Body.of(() -> VSDSAPublicKey.isValidX509Bytes(x509) ? 1 : 0);
      case "isValidX509Bytes|library, one call per trip" ->
          held(none, none, x509, BenchNatives::heldIsValidX509);
      case "isValidX509Bytes|JNI floor (copy)" ->
          Body.of(() -> BenchNatives.keyFloor(x509) ? 1 : 0);
      case "isValidX509Bytes|SUN KeyFactory.generatePublic" ->
          Body.of(() -> dsaSun.generatePublic(new X509EncodedKeySpec(x509)).hashCode());
      case "isValidX509Bytes|BC KeyFactory.generatePublic" ->
          Body.of(() -> dsaBc.generatePublic(new X509EncodedKeySpec(x509)).hashCode());
      case "getPublicKeyType|veilsmith getPublicKeyType" ->
          Body.of(() -> VSAsymKeyFactory.getPublicKeyType(x509).length());
      case "getPublicKeyType|library, one call per trip" ->
          held(none, none, x509, BenchNatives::heldPublicKeyType);
      case "getPublicKeyType|JNI floor (copy + NewStringUTF)" ->
          Body.of(() -> BenchNatives.keyTypeFloor(x509).length());
      case "getPublicKeyType|SUN KeyFactory.generatePublic+getAlgorithm" -> Body.of(
          () -> dsaSun.generatePublic(new X509EncodedKeySpec(x509)).getAlgorithm().length());
      case "getPrivateKeyType|veilsmith getPrivateKeyType" ->
          Body.of(() -> VSAsymKeyFactory.getPrivateKeyType(pkcs8).length());
      case "getPrivateKeyType|library, one call per trip" ->
          held(none, none, pkcs8, BenchNatives::heldPrivateKeyType);
      case "getPrivateKeyType|JNI floor (copy + NewStringUTF)" ->
          Body.of(() -> BenchNatives.keyTypeFloor(pkcs8).length());
      case "getPrivateKeyType|SunEC KeyFactory.generatePrivate+getAlgorithm" -> Body.of(
          () -> ecSun.generatePrivate(new PKCS8EncodedKeySpec(pkcs8)).getAlgorithm().length());
      default -> throw new IllegalArgumentException("no row " + op + " " + impl);
    };
  }

  private Body hexBody(String op, int size, String impl) {
    if (op.equals("bin2hex")) {
      byte[] bin = bytes(size, 7L * size);
      require(BenchNatives.bin2hexFloor(bin).length() == 2 * size, "bin2hex floor length");
      return switch (impl) {
        case "veilsmith bin2hex" -> Body.of(() -> VSHex.bin2hex(bin).length());
        case "JNI floor (copy + NewStringUTF)" ->
            Body.of(() -> BenchNatives.bin2hexFloor(bin).length());
        case "HexFormat.formatHex" -> Body.of(() -> hf.formatHex(bin).length());
        case "BC Hex.toHexString" -> Body.of(() -> Hex.toHexString(bin).length());
        default -> throw new IllegalArgumentException("no row bin2hex " + impl);
      };
    }
    String hex = hf.formatHex(bytes(size, 11L * size));
    require(BenchNatives.hex2binFloor(hex).length == size, "hex2bin floor length");
    return switch (impl) {
      case "veilsmith hex2bin" -> Body.of(() -> VSHex.hex2bin(hex).length);
      case "JNI floor (UTF copy + new array)" ->
          Body.of(() -> BenchNatives.hex2binFloor(hex).length);
      case "HexFormat.parseHex" -> Body.of(() -> hf.parseHex(hex).length);
      case "BC Hex.decode" -> Body.of(() -> Hex.decode(hex).length);
      default -> throw new IllegalArgumentException("no row hex2bin " + impl);
    };
  }

  /** Copies held by the benchmark's natives for the whole run, released at its end. */
  private final List<Long> heldCopies = new ArrayList<>();

  /** The library's work of one native on copies taken once; a failed call ends the run. */
  private Body held(byte[] data, byte[] sig, byte[] key, LongToIntFunction call) {
    long h = hold(data, sig, key, call);
    return Body.of(() -> call.applyAsInt(h));
  }

  /** The held copies by their bytes, so that the rows of one group share them. */
  private final Map<String, Long> heldByBytes = new HashMap<>();

  /**
   * Copies taken once, that the library accepts as the call takes them; the same bytes get the
   * same copies, so that the library's call and the floor around it read the same memory.
   */
  private long hold(byte[] data, byte[] sig, byte[] key, LongToIntFunction call) {
    String bytes = hf.formatHex(data) + "/" + hf.formatHex(sig) + "/" + hf.formatHex(key);
    Long h = heldByBytes.get(bytes);
    if (h == null) {
      h = BenchNatives.hold(data, sig, key);
      heldCopies.add(h);
      heldByBytes.put(bytes, h);
    }
    require(call.applyAsInt(h) >= 0, "the library refuses the benchmark's input");
    return h;
  }

  /** A Signature kept across calls, with the key either decoded from bytes each call or fixed. */
  private Op signer(String alg, Provider provider, KeyFactory kf, PrivateKey fixed, byte[] data)
      throws Exception {
    Signature s = Signature.getInstance(alg, provider);
    return () -> {
      PrivateKey k = kf != null ? kf.generatePrivate(new PKCS8EncodedKeySpec(pkcs8)) : fixed;
      s.initSign(k);
      s.update(data);
      return s.sign().length;
    };
  }

  private Op verifier(Provider provider, KeyFactory kf, PublicKey fixed, byte[] data, byte[] sig)
      throws Exception {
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

  // ---------------------------------------------------------------- harness

  /** Runs the row's body for about one round and records its rate. */
  private void measureRound(Row row) throws Exception {
    if (!row.pooled()) {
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

  /** Warms every row of a group, then measures them in interleaved rounds. */
  private void measureGroup(List<Row> rows) throws Exception {
    for (Row row : rows) {
      // A first pass picks a batch that takes about a millisecond, so that the clock is read
      // rarely against the work; the second is the warm-up proper at that batch.
      double rate = runFor(row, Math.max(warmupNanos / 4, 1_000_000L)) / row.weight;
      row.batch = (int) Math.max(1, Math.min(1 << 16, rate / 1000 / Math.max(1, row.threads)));
      if (!row.pooled()) {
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
    record(rows);
  }

  /** Keeps the measured rows for the targets and writes them out. */
  private void record(List<Row> rows) {
    for (Row row : rows) {
      measured.put(row.ref(), row);
      out.printf(Locale.ROOT, "  %-18s %-7s %-50s %2d thr %14.1f ops/s  [%.1f .. %.1f]%s%n", row.op,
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

  /**
   * Warms every row of a group, then measures them call by call in turns: each pass of a round
   * calls every row once, in an order shuffled anew for each pass, and times each call on its own,
   * so that a native and the library's work inside it are measured microseconds apart. A call's
   * time depends on the call before it (the call after a long one is slower), and turning the
   * order by one row a pass kept every row behind the same row, so the order is shuffled. A row's
   * figure for the round is the mean of its calls' times less the clock's own cost (an empty call
   * timed in the same turns), the slowest 5% of calls left out. These groups' figures are
   * differences of near-equal times, so they run three times the rounds of the others.
   */
  private void measureInTurns(List<Row> rows) throws Exception {
    for (Row row : rows) {
      runFor(row, warmupNanos);
    }
    int k = rows.size() + 1;
    Op empty = () -> 0;
    int cap = 1 << 18;
    long[][] t = new long[k][cap];
    int[] order = new int[k];
    for (int j = 0; j < k; ++j) {
      order[j] = j;
    }
    // The same orders in every run.
    Random shuffle = new Random(k);
    long acc = 0;
    for (int r = 0; r < 3 * rounds; ++r) {
      long deadline = System.nanoTime() + roundNanos * rows.size();
      int n = 0;
      while (n < cap && System.nanoTime() < deadline) {
        for (int j = k - 1; j > 0; --j) {
          int other = shuffle.nextInt(j + 1);
          int kept = order[j];
          order[j] = order[other];
          order[other] = kept;
        }
        for (int j = 0; j < k; ++j) {
          int i = order[j];
          Op body = i < rows.size() ? rows.get(i).body : empty;
          long start = System.nanoTime();
          acc += body.run();
          t[i][n] = System.nanoTime() - start;
        }
        ++n;
      }
      double clock = trimmedMean(t[rows.size()], n);
      for (int i = 0; i < rows.size(); ++i) {
        rows.get(i).rates.add(1e9 / Math.max(1, trimmedMean(t[i], n) - clock));
      }
    }
    sink += acc;
    record(rows);
  }

  private static double trimmedMean(long[] values, int n) {
    long[] v = Arrays.copyOf(values, n);
    Arrays.sort(v);
    int keep = Math.max(1, n - n / 20);
    double sum = 0;
    for (int i = 0; i < keep; ++i) {
      sum += v[i];
    }
    return sum / keep;
  }

  /** Makes the group's rows and measures them, or notes why it cannot be run here. */
  private void runGroup(String group, List<RowLine> lines) throws Exception {
    if (group.equals("tls")) {
      tlsGroup(lines);
      return;
    }
    List<Row> rows = new ArrayList<>();
    try {
      for (RowLine l : lines) {
        int size = l.sizes().get(0);
        for (int t : l.threads()) {
          rows.add(new Row(group, l.op(), size < 0 ? "-" : sizeName(size), l.impl(), t,
              body(l.op(), size, l.impl())));
        }
      }
    } catch (Skip e) {
      out.println("[" + group + "] left out: " + e.getMessage());
      skipped.put(group, e.getMessage());
      tsvLines.add(String.join("\t", "skip", group, e.getMessage()));
      return;
    }
    out.println("[" + group + "]");
    if (lines.get(0).turns()) {
      measureInTurns(rows);
    } else {
      measureGroup(rows);
    }
  }

  /**
   * The TLS handshakes, measured by TlsHandshakeBench in rounds of its own: each round's rate is
   * handshakes per second of the server thread's CPU time, so that the "time" form of a target is
   * the median of its rounds' ratios of CPU per handshake.
   */
  private void tlsGroup(List<RowLine> lines) throws Exception {
    out.println("[tls]");
    TlsHandshakeBench.Result r = smoke
        ? TlsHandshakeBench.run(2, 150, 300)
        : TlsHandshakeBench.run(TlsHandshakeBench.DEFAULT_ROUNDS,
            TlsHandshakeBench.DEFAULT_ROUND_MILLIS, TlsHandshakeBench.DEFAULT_WARMUP_MILLIS);
    TlsHandshakeBench.print(r, out);
    List<Row> rows = new ArrayList<>();
    for (RowLine l : lines) {
      Row row = new Row("tls", "tls", "-", l.impl(), 1, Body.of(() -> 0));
      double[] nanos = l.impl().startsWith("VeilSmith") ? r.veilSmithFirstNanos : r.defaultNanos;
      for (double n : nanos) {
        row.rates.add(1e9 / n);
        row.cpuPerOp.add(n);
      }
      rows.add(row);
    }
    record(rows);
  }

  private static String fmt(double v) {
    return String.format(Locale.ROOT, "%.2f", v);
  }

  // ---------------------------------------------------------------- targets

  /**
   * The ratio of a target line on the measured rows, with what a reader needs beside it; low and
   * high bound the median where the form takes the median of one ratio per round.
   */
  private record Ratio(double value, String detail, double low, double high) {
    Ratio(double value, String detail) {
      this(value, detail, value, value);
    }
  }

  /**
   * The median of the rounds' ratios with its interval of about 95%: the order statistics k and
   * n+1-k of the sorted ratios, k the largest with P(Binomial(n, 1/2) < k) at most 2.5%, which
   * holds the true median whatever the ratios' distribution (for 21 rounds, the 6th and 16th).
   */
  private static double[] medianInterval(List<Double> ratios) {
    List<Double> sorted = ratios.stream().sorted().toList();
    int n = sorted.size();
    if (n == 0) {
      return new double[] {Double.NaN, Double.NaN};
    }
    double below = Math.pow(0.5, n);
    double term = below;
    int k = 1;
    while (k < (n + 1) / 2) {
      term = term * (n - k + 1) / k;
      if (below + term > 0.025) {
        break;
      }
      below += term;
      ++k;
    }
    return new double[] {sorted.get(k - 1), sorted.get(n - k)};
  }

  private Ratio ratio(TargetLine t) {
    Row a = measured.get(t.a());
    Row b = measured.get(t.b());
    Row c = t.c().equals("-") ? null : measured.get(t.c());
    switch (t.form()) {
      case "speed" -> {
        if (c == null) {
          return new Ratio(a.median() / b.median(), "");
        }
        Row peer = b.median() >= c.median() ? b : c;
        return new Ratio(a.median() / peer.median(), "; faster peer: " + peer.impl);
      }
      case "time" -> {
        List<Double> r = new ArrayList<>();
        for (int i = 0; i < Math.min(a.rates.size(), b.rates.size()); ++i) {
          r.add(a.nanos(i) / b.nanos(i));
        }
        return new Ratio(Row.median(r),
            String.format(Locale.ROOT, "; ratio of the medians %.3f", b.median() / a.median()));
      }
      case "bridge", "bridge-in-place" -> {
        // In place, the floor's own cost is what its calls add around the library's work.
        boolean inPlace = t.form().equals("bridge-in-place");
        List<Double> r = new ArrayList<>();
        int n = Math.min(a.rates.size(), Math.min(b.rates.size(), c.rates.size()));
        for (int i = 0; i < n; ++i) {
          double floor = inPlace ? c.nanos(i) - b.nanos(i) : c.nanos(i);
          r.add((a.nanos(i) - b.nanos(i)) / floor);
        }
        double lo = r.stream().mapToDouble(Double::doubleValue).min().orElse(Double.NaN);
        double hi = r.stream().mapToDouble(Double::doubleValue).max().orElse(Double.NaN);
        double[] within = medianInterval(r);
        return new Ratio(Row.median(r),
            String.format(Locale.ROOT,
                "; median within %.2f .. %.2f (95%%), rounds %.2f .. %.2f; medians: %s %.0f ns,"
                    + " library %.0f ns, %s %.0f ns",
                within[0], within[1], lo, hi,
                a.impl.startsWith("JNI floor") ? "floor around it" : "native", 1e9 / a.median(),
                1e9 / b.median(), inPlace ? "floor around it" : "floor", 1e9 / c.median()),
            within[0], within[1]);
      }
      case "cpu" -> {
        return new Ratio(Row.median(a.cpuPerOp) / Row.median(b.cpuPerOp), "");
      }
      default -> throw new IllegalArgumentException("target form " + t.form());
    }
  }

  /** Judges every JVM target line whose rows were measured, once per ratio. */
  private void judge(List<TargetLine> lines) {
    Set<String> done = new HashSet<>();
    // A ratio that is a target here is judged under the line that makes it one.
    List<TargetLine> order = new ArrayList<>(lines);
    order.sort((x, y) -> Boolean.compare(!isTarget(x), !isTarget(y)));
    Map<TargetLine, String[]> result = new HashMap<>();
    for (TargetLine t : order) {
      if (t.form().startsWith("cpp-") || !done.add(t.key())) {
        continue;
      }
      String missing = null;
      for (String ref : t.refs()) {
        if (!measured.containsKey(ref)) {
          missing = skipped.getOrDefault(groupOf(ref), "not measured in this run");
        }
      }
      if (missing != null) {
        if (only == null && isTarget(t)) {
          result.put(t, new String[] {t.name(), "-", t.want(), "not run", missing});
        }
        continue;
      }
      Ratio r = ratio(t);
      String verdict = "info";
      if (isTarget(t)) {
        double want = Double.parseDouble(t.want().substring(3));
        boolean pass = t.want().startsWith(">=") ? r.value() >= want : r.value() <= want;
        verdict = pass ? "PASS" : "MISS";
        // A median whose interval holds the line tells neither a pass nor a miss: the library's
        // own time then varies by about a floor between rounds.
        if (r.low() <= want && want < r.high()) {
          verdict = "unresolved";
        }
      }
      String elsewhere = isTarget(t) || t.want().equals("-")
          ? ""
          : " (a target of " + t.want() + " in " + String.join(", ", new TreeSet<>(t.where()))
              + ")";
      result.put(t, new String[] {t.name(), String.format(Locale.ROOT, "%.3f", r.value()),
          isTarget(t) ? t.want() : "-", verdict, t.how() + r.detail() + elsewhere});
    }
    for (TargetLine t : lines) {
      if (result.containsKey(t)) {
        targets.add(result.get(t));
      }
    }
  }

  private boolean isTarget(TargetLine t) {
    return !t.want().equals("-") && t.where().contains(vm);
  }

  /** The lines of the targets that an earlier run's TSV has as missed. */
  private List<TargetLine> missedIn(Path earlier) throws IOException {
    Set<String> names = new HashSet<>();
    for (String line : Files.readAllLines(earlier, StandardCharsets.UTF_8)) {
      String[] f = line.split("\t");
      if (f[0].equals("target") && f[4].equals("MISS")) {
        names.add(f[1]);
      }
    }
    List<TargetLine> r = new ArrayList<>();
    for (TargetLine t : targetLines) {
      if (names.contains(t.name()) && !t.form().startsWith("cpp-")) {
        r.add(t);
      }
    }
    memLines.removeIf(
        m -> names.stream().noneMatch(n -> n.startsWith("memory " + m.nat() + ":")));
    return r;
  }

  // ---------------------------------------------------------------- the run

  private void runAll() throws Exception {
    readPlan();
    out.printf("veilsmith JVM benchmark (%s): %s %s (%s), %d rounds of %d ms, warm-up %d ms%s%n",
        vm, System.getProperty("java.vm.name"), System.getProperty("java.runtime.version"),
        System.getProperty("java.vm.vendor"), rounds, roundNanos / 1_000_000,
        warmupNanos / 1_000_000, smoke ? " (smoke: figures mean nothing)" : "");
    tsvLines.add("info\tjdk\t" + System.getProperty("java.runtime.version"));
    tsvLines.add("info\tvm\t" + System.getProperty("java.vm.name"));
    makeInputs();
    tsvLines.add("info\tbc\t" + bcp.getVersionStr());
    checkAnswers();
    out.println("provider: " + veilSmith.getInfo());

    List<TargetLine> toJudge = targetLines;
    Set<String> wanted = null;
    if (rerun != null) {
      toJudge = missedIn(rerun);
      wanted = new HashSet<>();
      for (TargetLine t : toJudge) {
        for (String ref : t.refs()) {
          wanted.add(groupOf(ref));
        }
      }
      out.println("measured again on their own: " + wanted);
    }
    String[] sel = only == null ? null : only.split("\\|", 2);
    for (Map.Entry<String, List<RowLine>> g : groups().entrySet()) {
      List<RowLine> lines = g.getValue();
      if (wanted != null && !wanted.contains(g.getKey())) {
        continue;
      }
      if (sel != null) {
        // "group" or "group|implementation", each a prefix.
        if (!g.getKey().startsWith(sel[0])) {
          continue;
        }
        if (sel.length > 1) {
          lines = new ArrayList<>(lines);
          lines.removeIf(l -> !l.impl().startsWith(sel[1]));
        }
      }
      runGroup(g.getKey(), lines);
    }
    judge(toJudge);
    if (memory && !memLines.isEmpty()) {
      memoryRows();
    }
    BenchNatives.osslFreeKey(osslPrivate);
    BenchNatives.osslFreeKey(osslPublic);
    for (long h : heldCopies) {
      BenchNatives.release(h);
    }

    out.println();
    out.println("Ratios (" + vm + ", measured in this run):");
    for (String[] t : targets) {
      out.printf(Locale.ROOT, "  %-58s %8s  %-8s %-7s %s%n", t[0], t[1], t[2], t[3], t[4]);
      tsvLines.add(String.join("\t", "target", t[0], t[1], t[2], t[3], t[4]));
    }
    out.println("checksum " + sink);
    if (tsv != null) {
      Files.write(tsv, tsvLines, StandardCharsets.UTF_8);
    }
  }

  /** Every native and the provider give what the peers agree with before anything is timed. */
  private void checkAnswers() throws Exception {
    byte[] data = bytes(32, 1);
    byte[] sig = VSECC.ecdsaSignNative(data, pkcs8);
    Signature v = Signature.getInstance("SHA256withECDSA", "SunEC");
    v.initVerify(ec.getPublic());
    v.update(data);
    require(
        sig != null && v.verify(sig), "ecdsaSignNative's signature does not verify under SunEC");
    byte[] dsig = dsaSignature(data);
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
    require(hex.equals(hf.formatHex(bin)), "bin2hex differs from HexFormat");
    require(Arrays.equals(VSHex.hex2bin(hex), bin), "hex2bin does not give the bytes back");
    require(BenchNatives.ecdsaSignFloor(data, pkcs8).length == 72, "ecdsaSign floor");
    rst[0] = false;
    require(BenchNatives.dsaVerifyFloor(data, dsig, x509, rst) && rst[0], "dsaVerify floor");
    // The floors around the library call give the library's own answers.
    long held = hold(data, new byte[0], pkcs8, BenchNatives::heldEcdsaSign);
    v.update(data);
    require(v.verify(BenchNatives.ecdsaSignFloorAround(data, pkcs8, held)),
        "the ecdsaSign floor around the library call gives no signature that SunEC verifies");
    held = hold(data, dsig, x509, BenchNatives::heldDsaVerify);
    rst[0] = false;
    require(BenchNatives.dsaVerifyFloorAround(data, dsig, x509, rst, held) && rst[0],
        "the dsaVerify floor around the library call rejects SUN's signature");
    byte[] changed = dsig.clone();
    changed[changed.length - 1] ^= 1;
    held = hold(data, changed, x509, BenchNatives::heldDsaVerify);
    rst[0] = true;
    require(BenchNatives.dsaVerifyFloorAround(data, changed, x509, rst, held) && !rst[0],
        "the dsaVerify floor around the library call takes a changed signature");
    require(BenchNatives.osslSign(osslPrivate, data, 1) > 0, "OpenSSL sign");
    require(BenchNatives.osslVerify(osslPublic, data, dsig, 1) == 1, "OpenSSL verify");
    Signature s = Signature.getInstance("SHA256withECDSA", veilSmith);
    s.initSign(ec.getPrivate());
    s.update(data);
    v.initVerify(ec.getPublic());
    v.update(data);
    require(v.verify(s.sign()), "the provider's signature does not verify under SunEC");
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

  /** The body of a memory line: the native with the inputs the timed rows use. */
  private Op memoryBody(String nat) throws Exception {
    byte[] data = bytes(32, 5);
    byte[] bin = bytes(1024, 6);
    String hex = hf.formatHex(bin);
    return switch (nat) {
      case "dsaVerifyNative" -> verifyBody(32, "veilsmith dsaVerifyNative").op();
      case "ecdsaSignNative" -> () -> VSECC.ecdsaSignNative(data, pkcs8).length;
      case "isValidPKCS8Bytes", "isValidX509Bytes", "getPublicKeyType", "getPrivateKeyType" ->
          keyBody(nat, "veilsmith " + nat).op();
      case "bin2hex (1 KiB)" -> () -> VSHex.bin2hex(bin).length();
      case "hex2bin (1 KiB)" -> () -> VSHex.hex2bin(hex).length;
      default -> throw new IllegalArgumentException("no memory row " + nat);
    };
  }

  private void memoryRows() throws Exception {
    out.println("[memory: resident size around many calls of each native, 8 threads]");
    List<Op> bodies = new ArrayList<>();
    for (MemLine m : memLines) {
      bodies.add(memoryBody(m.nat()));
    }
    // Every native once before any is measured: the pool's threads get their malloc arenas and
    // the library its lazily made tables, which are not what is looked for.
    for (int k = 0; k < bodies.size(); ++k) {
      calls(bodies.get(k), Math.max(200, callsOf(memLines.get(k)) / 50));
    }
    for (int k = 0; k < bodies.size(); ++k) {
      String nat = memLines.get(k).nat();
      long n = callsOf(memLines.get(k));
      // RSS is read before the calls and after each quarter of them. A leak grows it at every
      // quarter; the VM's own noise (a malloc arena, the code cache) is a step, mostly early. The
      // verdict is on the last three quarters, which may grow by a byte for every call in them,
      // or by 512 KiB (the eight threads' malloc arenas taking a step): a native that leaks a
      // block per call crosses that.
      long allowKiB = Math.max(512, n * 3 / 4 / 1024);
      Op body = bodies.get(k);
      calls(body, Math.max(1000, n / 100));
      System.gc();
      Thread.sleep(50);
      long[] rss = new long[5];
      rss[0] = rssKiB();
      long t = System.nanoTime();
      for (int q = 1; q <= 4; ++q) {
        calls(body, n / 4);
        System.gc();
        Thread.sleep(20);
        rss[q] = rssKiB();
      }
      long delta = rss[4] - rss[0];
      long late = rss[4] - rss[1];
      boolean pass = late <= allowKiB;
      out.printf(Locale.ROOT,
          "  %-20s RSS KiB %d -> %d -> %d -> %d -> %d  delta %+d KiB, last 3/4 %+d KiB  (%.2f s)"
              + "  %s%n",
          nat, rss[0], rss[1], rss[2], rss[3], rss[4], delta, late, (System.nanoTime() - t) / 1e9,
          pass ? "PASS" : "MISS");
      tsvLines.add(String.join("\t", "mem", nat, Long.toString(n), Long.toString(rss[0]),
          Long.toString(rss[4]), Long.toString(delta), pass ? "PASS" : "MISS",
          rss[1] + " / " + rss[2] + " / " + rss[3], Long.toString(late)));
      targets.add(new String[] {
          "memory " + nat + ": RSS growth KiB over the last 3/4 of " + n + " calls",
          Long.toString(late), "<= " + allowKiB, pass ? "PASS" : "MISS",
          "VmRSS after all calls minus after the first quarter, heap pre-touched; whole delta "
              + delta + " KiB"});
    }
  }

  private long callsOf(MemLine m) {
    return memCalls > 0 ? memCalls : m.calls();
  }
}
