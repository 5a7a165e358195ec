package com.quenvar.trovelis.bench;

import com.quenvar.trovelis.bench.engine.BenchEngine;
import com.quenvar.trovelis.bench.engine.BenchEngine.Row;
import com.quenvar.trovelis.bench.engine.BenchOperations;
import com.quenvar.trovelis.provider.VeilSmithProvider;
import com.quenvar.trovelis.tool.bench.Engine;
import com.quenvar.trovelis.tool.bench.Engine.Body;
import com.quenvar.trovelis.tool.bench.Operations;
import java.io.IOException;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.KeyPair;
import java.security.NoSuchProviderException;
import java.security.Provider;
import java.security.Security;
import java.util.ArrayList;
import java.util.HexFormat;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.stream.Collectors;
import org.bouncycastle.jce.provider.BouncyCastleProvider;
import org.bouncycastle.util.encoders.Hex;

/**
 * Measures the rows it is given and writes every round's figure; the plan, the ratios and the
 * verdicts are bench/report.py's, which also writes the rows file. The operations users call come
 * from the tool's engine ({@link Operations}), timed by the benchmark's engine ({@link
 * BenchEngine}); this class adds what only a benchmark has: the JNI floors, the library called
 * directly, OpenSSL with a key decoded once, Bouncy Castle's hex, the TLS handshakes and the
 * resident size over many calls.
 *
 * <p>Usage: {@code JvmBench --rows FILE --out TSV [--data DIR] [--smoke] [--rounds N] [--round-ms
 * M] [--warmup-ms M] [--mem-calls N] [--no-memory]}. The rows file has lines
 * {@code row GROUP OP KEY SIZE IMPL THREADS MODE} (SIZE -1 for none, MODE "rounds" or "turns") and
 * {@code mem OP KEY SIZE CALLS}. DIR holds the DSA key of the C++ benchmark and the TLS server's
 * keystore.
 */
public final class JvmBench {
  private final boolean smoke;
  private final int rounds;
  private final long roundMs;
  private final long warmupMs;
  private final long memCalls;
  private final boolean memory;
  private final Path rowsFile;
  private final Path outFile;
  private final Path data;
  private final PrintStream out = System.out;
  private final List<String> tsv = new ArrayList<>();
  private final Provider veilSmith = new VeilSmithProvider();
  private Operations ops;
  private final HexFormat hex = HexFormat.of();
  /** Copies held by the benchmark's natives and OpenSSL's keys, released at the end. */
  private final List<Long> held = new ArrayList<>();
  private final List<Long> osslKeys = new ArrayList<>();

  private JvmBench(String[] args) {
    Map<String, String> a = new LinkedHashMap<>();
    for (int i = 0; i < args.length; ++i) {
      boolean flag = List.of("--smoke", "--no-memory").contains(args[i]);
      if (!flag && i + 1 == args.length) {
        throw new IllegalArgumentException(args[i] + " needs a value");
      }
      a.put(args[i], flag ? "" : args[++i]);
    }
    smoke = a.containsKey("--smoke");
    rounds = Integer.parseInt(a.getOrDefault("--rounds", smoke ? "2" : "7"));
    roundMs = Long.parseLong(a.getOrDefault("--round-ms", smoke ? "5" : "150"));
    warmupMs = Long.parseLong(a.getOrDefault("--warmup-ms", smoke ? "5" : "400"));
    memCalls = Long.parseLong(a.getOrDefault("--mem-calls", smoke ? "2000" : "0"));
    memory = !a.containsKey("--no-memory");
    rowsFile = Path.of(required(a, "--rows"));
    outFile = Path.of(required(a, "--out"));
    data = a.containsKey("--data") ? Path.of(a.get("--data")) : null;
    a.keySet().removeAll(List.of("--smoke", "--rounds", "--round-ms", "--warmup-ms",
        "--mem-calls", "--no-memory", "--rows", "--out", "--data"));
    if (!a.isEmpty()) {
      throw new IllegalArgumentException("unknown arguments " + a.keySet());
    }
  }

  private static String required(Map<String, String> a, String name) {
    String v = a.get(name);
    if (v == null) {
      throw new IllegalArgumentException(name + " is required");
    }
    return v;
  }

  public static void main(String[] args) throws Exception {
    new JvmBench(args).run();
  }

  /** A row line of the rows file. */
  private record Line(String group, String op, String key, int size, String impl, int threads,
      boolean turns) {}

  private void run() throws Exception {
    Security.addProvider(new BouncyCastleProvider());
    ops = new BenchOperations(veilSmith, data);
    String vm = System.getProperty("java.vm.name") + " " + System.getProperty("java.runtime.version");
    out.printf("JVM benchmark: %s (%s), %d rounds of %d ms, warm-up %d ms%s%n", vm,
        System.getProperty("os.arch"), rounds, roundMs, warmupMs,
        smoke ? " (smoke: figures mean nothing)" : "");
    tsv.add("info\tjdk\t" + System.getProperty("java.runtime.version"));
    tsv.add("info\tvm\t" + System.getProperty("java.vm.name"));
    tsv.add("info\tbc\t" + Security.getProvider("BC").getVersionStr());
    tsv.add("info\tprovider\t" + veilSmith.getInfo());
    Map<String, List<Line>> groups = new LinkedHashMap<>();
    List<String[]> mems = new ArrayList<>();
    for (String l : Files.readAllLines(rowsFile, StandardCharsets.UTF_8)) {
      String[] f = l.split("\t");
      if (f[0].equals("row")) {
        groups.computeIfAbsent(f[1], k -> new ArrayList<>()).add(new Line(f[1], f[2], f[3],
            Integer.parseInt(f[4]), f[5], Integer.parseInt(f[6]), f[7].equals("turns")));
      } else if (f[0].equals("mem")) {
        mems.add(f);
      }
    }
    try (BenchEngine engine = new BenchEngine(rounds, roundMs, warmupMs)) {
      for (Map.Entry<String, List<Line>> g : groups.entrySet()) {
        runGroup(engine, g.getKey(), g.getValue());
      }
      if (memory) {
        for (String[] m : mems) {
          memoryRow(engine, m[1], m[2], Integer.parseInt(m[3]),
              memCalls > 0 ? memCalls : Long.parseLong(m[4]));
        }
      }
    } finally {
      held.forEach(BenchNatives::release);
      osslKeys.forEach(BenchNatives::osslFreeKey);
    }
    Files.write(outFile, tsv, StandardCharsets.UTF_8);
  }

  private void runGroup(BenchEngine engine, String group, List<Line> lines) throws Exception {
    if (lines.get(0).op().equals("tls")) {
      tlsGroup(lines);
      return;
    }
    List<Row> rows = new ArrayList<>();
    try {
      for (Line l : lines) {
        rows.add(new Row(group, l.impl(), l.threads(), body(l.op(), l.key(), l.size(), l.impl())));
      }
    } catch (NoSuchProviderException e) {
      out.println("[" + group + "] left out: " + e.getMessage());
      tsv.add(String.join("\t", "skip", group, e.getMessage()));
      return;
    }
    out.println("[" + group + "]");
    if (lines.get(0).turns()) {
      engine.measureInTurns(rows);
    } else {
      engine.measure(rows);
    }
    for (Row r : rows) {
      record(r);
    }
  }

  private void record(Row r) {
    out.printf(Locale.ROOT, "  %-46s %2d thr %14.1f ops/s%s%n", r.impl, r.threads, r.median(),
        r.cpuNanos.isEmpty()
            ? ""
            : String.format(Locale.ROOT, "  cpu %.1f us/op", Row.median(r.cpuNanos) / 1e3));
    tsv.add(String.join("\t", "row", r.group, r.impl, Integer.toString(r.threads), join(r.rates),
        r.cpuNanos.isEmpty() ? "-" : join(r.cpuNanos)));
  }

  private static String join(List<Double> values) {
    return values.stream()
        .map(v -> String.format(Locale.ROOT, "%.2f", v))
        .collect(Collectors.joining(","));
  }

  /** A row's body: the benchmark's own implementations here, the rest from the engine. */
  private Body body(String op, String key, int size, String impl) throws Exception {
    String kind = op.substring(op.indexOf('/') + 1);
    KeyPair pair = key.equals("-") ? null : ops.key(key);
    switch (impl) {
      case "floor" -> {
        return floorBody(kind, pair, size);
      }
      case "library" -> {
        return libraryBody(kind, pair);
      }
      case "openssl" -> {
        return opensslBody(kind, key, pair, size);
      }
      case "Hex BC" -> {
        byte[] bin = Operations.data(size, 7L * size);
        String text = hex.formatHex(bin);
        Operations.require(Hex.toHexString(bin).equals(text), "BC Hex");
        return kind.equals("bin2hex") ? Body.of(() -> Hex.toHexString(bin).length())
                                      : Body.of(() -> Hex.decode(text).length);
      }
      default -> {
        return ops.body(kind, key, size, impl);
      }
    }
  }

  private static byte[] keyBytes(String kind, KeyPair pair) {
    return kind.equals("isValidPKCS8Bytes") || kind.equals("getPrivateKeyType")
        ? pair.getPrivate().getEncoded()
        : pair.getPublic().getEncoded();
  }

  private Body floorBody(String kind, KeyPair pair, int size) {
    switch (kind) {
      case "bin2hex" -> {
        byte[] bin = Operations.data(size, 7L * size);
        Operations.require(BenchNatives.bin2hexFloor(bin).length() == 2 * size, "bin2hex floor");
        return Body.of(() -> BenchNatives.bin2hexFloor(bin).length());
      }
      case "hex2bin" -> {
        String text = hex.formatHex(Operations.data(size, 7L * size));
        Operations.require(BenchNatives.hex2binFloor(text).length == size, "hex2bin floor");
        return Body.of(() -> BenchNatives.hex2binFloor(text).length);
      }
      case "getPublicKeyType", "getPrivateKeyType" -> {
        byte[] k = keyBytes(kind, pair);
        return Body.of(() -> BenchNatives.keyTypeFloor(k).length());
      }
      default -> {
        byte[] k = keyBytes(kind, pair);
        Operations.require(BenchNatives.keyFloor(k), kind + " floor");
        return Body.of(() -> BenchNatives.keyFloor(k) ? 1 : 0);
      }
    }
  }

  private Body libraryBody(String kind, KeyPair pair) {
    long h = BenchNatives.hold(keyBytes(kind, pair));
    held.add(h);
    Engine.Op call = switch (kind) {
      case "isValidPKCS8Bytes" -> () -> BenchNatives.heldIsValidPkcs8(h);
      case "isValidX509Bytes" -> () -> BenchNatives.heldIsValidX509(h);
      case "getPublicKeyType" -> () -> BenchNatives.heldPublicKeyType(h);
      default -> () -> BenchNatives.heldPrivateKeyType(h);
    };
    try {
      Operations.require(call.run() >= 1, "the library refuses the benchmark's " + kind + " key");
    } catch (Exception e) {
      throw new IllegalStateException(e);
    }
    return Body.of(call);
  }

  /** OpenSSL's EVP with the key decoded once for the run; n calls per JNI trip. */
  private Body opensslBody(String kind, String key, KeyPair pair, int size) throws Exception {
    int n = size >= 1 << 20 ? 1 : 8;
    if (kind.endsWith("Sign")) {
      byte[] msg = Operations.data(size, size);
      long k = BenchNatives.osslLoadPrivateKey(pair.getPrivate().getEncoded());
      osslKeys.add(k);
      Operations.require(k != 0 && BenchNatives.osslSign(k, msg, 1) > 0, "OpenSSL signs " + key);
      return new Body(n, () -> BenchNatives.osslSign(k, msg, n));
    }
    byte[] msg = Operations.data(size, size + 1);
    byte[] sig = ops.signature(key, msg);
    long k = BenchNatives.osslLoadPublicKey(pair.getPublic().getEncoded());
    osslKeys.add(k);
    Operations.require(k != 0 && BenchNatives.osslVerify(k, msg, sig, 1) == 1
            && BenchNatives.osslVerify(k, msg, Operations.changed(sig), 1) == 0,
        "OpenSSL verifies " + key);
    return new Body(n, () -> BenchNatives.osslVerify(k, msg, sig, n));
  }

  /**
   * The TLS rows, from TlsHandshakeBench's rounds: a round's rate is handshakes per second of the
   * side's CPU time, so that a "time" ratio is the median of the rounds' ratios of CPU per
   * handshake.
   */
  private void tlsGroup(List<Line> lines) throws Exception {
    out.println("[tls]");
    TlsHandshakeBench.Result r = smoke ? TlsHandshakeBench.run(data, 2, 150, 300)
                                       : TlsHandshakeBench.run(data, 12, 1500, 10_000);
    for (Line l : lines) {
      boolean client = l.impl().startsWith("client");
      boolean first = l.impl().endsWith("VeilSmith first");
      double[] nanos = client ? (first ? r.clientFirst() : r.clientDefault())
                              : (first ? r.serverFirst() : r.serverDefault());
      Row row = new Row("tls", l.impl(), 1, Body.of(() -> 0));
      for (double n : nanos) {
        row.rates.add(1e9 / n);
        row.cpuNanos.add(n);
      }
      record(row);
    }
  }

  private static long rssKiB() throws IOException {
    for (String line : Files.readAllLines(Path.of("/proc/self/status"))) {
      if (line.startsWith("VmRSS:")) {
        return Long.parseLong(line.replaceAll("[^0-9]", ""));
      }
    }
    return -1;
  }

  /**
   * Resident size before n calls of the native over 8 threads and after each quarter of them: a
   * leak grows it at every quarter, the VM's own noise (a malloc arena, the code cache) is a step,
   * mostly early. The native is called first, so that the threads' arenas and the library's lazily
   * made tables are there before the first reading.
   */
  private void memoryRow(BenchEngine engine, String op, String key, int size, long n)
      throws Exception {
    Engine.Op call = ops.body(op, key, size, "native").op();
    engine.calls(call, Math.max(1000, n / 50));
    System.gc();
    Thread.sleep(50);
    long[] rss = new long[5];
    rss[0] = rssKiB();
    for (int q = 1; q <= 4; ++q) {
      engine.calls(call, n / 4);
      System.gc();
      Thread.sleep(20);
      rss[q] = rssKiB();
    }
    out.printf(Locale.ROOT, "[memory] %-20s %d calls, RSS KiB %d %d %d %d %d%n", op, n, rss[0],
        rss[1], rss[2], rss[3], rss[4]);
    tsv.add(String.join("\t", "mem", op, Long.toString(n), rss[0] + "," + rss[1] + "," + rss[2]
            + "," + rss[3] + "," + rss[4]));
  }
}
