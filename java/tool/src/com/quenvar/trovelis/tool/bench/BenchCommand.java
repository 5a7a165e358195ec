package com.quenvar.trovelis.tool.bench;

import com.google.gson.GsonBuilder;
import com.google.gson.JsonArray;
import com.google.gson.JsonObject;
import com.quenvar.trovelis.provider.VeilSmithProvider;
import com.quenvar.trovelis.tool.Io;
import com.quenvar.trovelis.tool.bench.Engine.Row;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;
import java.util.concurrent.Callable;
import picocli.CommandLine.Command;
import picocli.CommandLine.ExitCode;
import picocli.CommandLine.Model.CommandSpec;
import picocli.CommandLine.Option;
import picocli.CommandLine.ParameterException;
import picocli.CommandLine.Spec;

/**
 * "How much faster is it here?": the operations users call, VeilSmith beside the JDK's own
 * provider, each pair measured side by side in interleaved rounds by the engine the benchmark
 * report uses.
 */
@Command(name = "bench", sortOptions = false,
    description = {"Time signing, verification and the key checks, VeilSmith beside the JDK's own"
            + " providers (SunEC, SUN), in this VM.",
        "Each side runs until its rate is steady (the JIT done with it), then the two take"
            + " turns, round by round. Prints both rates, the ratio of VeilSmith's rate to the"
            + " JDK's (above 1: VeilSmith is faster) and the spread of that ratio over the rounds;"
            + " progress goes to stderr."})
public final class BenchCommand implements Callable<Integer> {
  /** One line of the table: an operation, as VeilSmith and as the JDK's provider do it. */
  private record Pair(String label, String op, String key, String veilSmith, String jdk) {}

  private static final List<Pair> PAIRS = List.of(
      new Pair("ECDSA P-256 sign", "ecdsaSign", "P-256", "Signature VeilSmith", "Signature SunEC"),
      new Pair("ECDSA P-256 verify", "ecdsaVerify", "P-256", "Signature VeilSmith",
          "Signature SunEC"),
      new Pair("DSA 2048 sign", "dsaSign", Operations.DSA, "Signature VeilSmith", "Signature SUN"),
      new Pair("DSA 2048 verify", "dsaVerify", Operations.DSA, "Signature VeilSmith",
          "Signature SUN"),
      new Pair("EC private key check", "isValidPKCS8Bytes", "P-256", "native", "KeyFactory SunEC"),
      new Pair("DSA public key check", "isValidX509Bytes", Operations.DSA, "native",
          "KeyFactory SUN"));
  /** Odd, so that the median is one round's figure. */
  private static final int ROUNDS = 9;
  /** Messages of 32 bytes: what a signature over a hash or a token costs, not the hashing. */
  private static final int MESSAGE = 32;
  private static final String MEANING =
      "ratio: VeilSmith's rate over the JDK's, above 1 when VeilSmith is faster;"
      + " spread: half the range of the middle half of the rounds' ratios, in percent of it";

  @Spec private CommandSpec spec;

  @Option(names = "--seconds", paramLabel = "S",
      description = "about how long the timed rounds take, warm-ups aside"
          + " (default: ${DEFAULT-VALUE})")
  private double seconds = 40;

  @Option(names = "--quick", description = "timed rounds of about 6 seconds; rougher figures")
  private boolean quick;

  @Option(names = "--json", description = "one JSON object on stdout in place of the table")
  private boolean json;

  /** A pair measured: both rows and the ratio of each round. */
  private record Measured(Row veilSmith, Row jdk, double[] roundRatios) {
    double ratio() {
      return veilSmith.median() / jdk.median();
    }

    double low() {
      return Arrays.stream(roundRatios).min().orElse(Double.NaN);
    }

    double high() {
      return Arrays.stream(roundRatios).max().orElse(Double.NaN);
    }

    /**
     * Half the range of the middle half of the rounds' ratios, as a share of the ratio: one
     * round that a neighbour's burst hit does not make it, as it would make the full range.
     */
    double spread() {
      double[] sorted = roundRatios.clone();
      Arrays.sort(sorted);
      int n = sorted.length;
      return (sorted[n - 1 - n / 4] - sorted[n / 4]) / 2 / ratio();
    }
  }

  @Override
  public Integer call() throws Exception {
    VeilSmithProvider.checkAvailable();
    double total = quick ? 6 : seconds;
    if (!(total > 0 && total <= 3600)) {
      throw new ParameterException(spec.commandLine(), "--seconds takes 0 < S <= 3600");
    }
    long roundMs = Math.max(5, Math.round(total * 1000 / PAIRS.size() / (2 * ROUNDS)));
    // A C2 compile that waits its turn on a busy machine can take half a minute.
    long maxWarmupMs = quick ? 3_000 : 30_000;
    PrintStream err = System.err;
    Operations ops = new Operations(new VeilSmithProvider());
    List<Measured> measured = new ArrayList<>();
    Engine engine = new Engine(ROUNDS, roundMs);
    for (int i = 0; i < PAIRS.size(); ++i) {
      Pair p = PAIRS.get(i);
      err.printf("bench: [%d/%d] %s, %s beside %s%n", i + 1, PAIRS.size(), p.label(),
          p.veilSmith(), p.jdk());
      Row vs = new Row(p.label(), p.veilSmith(), ops.body(p.op(), p.key(), MESSAGE, p.veilSmith()));
      Row jdk = new Row(p.label(), p.jdk(), ops.body(p.op(), p.key(), MESSAGE, p.jdk()));
      engine.measureSteady(List.of(vs, jdk), maxWarmupMs);
      double[] ratios = new double[ROUNDS];
      for (int r = 0; r < ROUNDS; ++r) {
        ratios[r] = vs.rates.get(r) / jdk.rates.get(r);
      }
      measured.add(new Measured(vs, jdk, ratios));
    }
    String text = json ? toJson(measured, roundMs, maxWarmupMs) + "\n"
                       : table(measured, roundMs, maxWarmupMs);
    Io.write(null, text.getBytes(StandardCharsets.UTF_8), "the results");
    return ExitCode.OK;
  }

  private static String table(List<Measured> measured, long roundMs, long maxWarmupMs) {
    StringBuilder out = new StringBuilder();
    out.append(MEANING).append('\n');
    out.append(String.format(Locale.ROOT, "%-22s %16s %16s  %-8s %8s %7s%n", "operation",
        "VeilSmith ops/s", "JDK ops/s", "JDK", "ratio", "spread"));
    boolean unsteady = false;
    for (Measured m : measured) {
      boolean steady = m.veilSmith().steady && m.jdk().steady;
      unsteady |= !steady;
      out.append(String.format(Locale.ROOT, "%-22s %,16.0f %,16.0f  %-8s %7.2fx %6d%%%s%n",
          m.veilSmith().group, m.veilSmith().median(), m.jdk().median(),
          m.jdk().impl.substring(m.jdk().impl.indexOf(' ') + 1), m.ratio(),
          Math.round(100 * m.spread()), steady ? "" : " *"));
    }
    out.append(String.format(Locale.ROOT,
        "%s %s, %s; each side warmed until steady, then %d alternating rounds of %d ms; medians%n",
        System.getProperty("java.vm.name"), System.getProperty("java.runtime.version"),
        System.getProperty("os.arch"), ROUNDS, roundMs));
    if (unsteady) {
      out.append(String.format(Locale.ROOT,
          "* a side's rate was still changing after %d ms of warm-up; its figures are rough%n",
          maxWarmupMs));
    }
    return out.toString();
  }

  private static String toJson(List<Measured> measured, long roundMs, long maxWarmupMs) {
    JsonObject o = new JsonObject();
    o.addProperty("vm", System.getProperty("java.vm.name"));
    o.addProperty("jdk", System.getProperty("java.runtime.version"));
    o.addProperty("arch", System.getProperty("os.arch"));
    o.addProperty("rounds", ROUNDS);
    o.addProperty("roundMillis", roundMs);
    o.addProperty("maxWarmupMillis", maxWarmupMs);
    o.addProperty("ratioMeaning", MEANING);
    JsonArray rows = new JsonArray();
    for (Measured m : measured) {
      JsonObject row = new JsonObject();
      row.addProperty("operation", m.veilSmith().group);
      row.addProperty("veilsmith", m.veilSmith().impl);
      row.addProperty("veilsmithOpsPerSecond", m.veilSmith().median());
      row.addProperty("veilsmithSteady", m.veilSmith().steady);
      row.add("veilsmithRoundRates", numbers(m.veilSmith().rates));
      row.addProperty("jdk", m.jdk().impl);
      row.addProperty("jdkOpsPerSecond", m.jdk().median());
      row.addProperty("jdkSteady", m.jdk().steady);
      row.add("jdkRoundRates", numbers(m.jdk().rates));
      row.addProperty("ratio", m.ratio());
      row.addProperty("ratioLow", m.low());
      row.addProperty("ratioHigh", m.high());
      row.addProperty("spread", m.spread());
      rows.add(row);
    }
    o.add("operations", rows);
    return new GsonBuilder().setPrettyPrinting().create().toJson(o);
  }

  private static JsonArray numbers(List<Double> values) {
    JsonArray a = new JsonArray();
    values.forEach(a::add);
    return a;
  }
}
