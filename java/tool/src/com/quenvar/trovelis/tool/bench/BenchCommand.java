package com.quenvar.trovelis.tool.bench;

import com.google.gson.GsonBuilder;
import com.google.gson.JsonArray;
import com.google.gson.JsonObject;
import com.quenvar.trovelis.provider.VeilSmithProvider;
import com.quenvar.trovelis.tool.bench.Engine.Row;
import java.io.PrintStream;
import java.util.ArrayList;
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
        "Prints operations per second of each and their ratio; progress goes to stderr."})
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
  private static final int ROUNDS = 5;
  /** Messages of 32 bytes: what a signature over a hash or a token costs, not the hashing. */
  private static final int MESSAGE = 32;

  @Spec private CommandSpec spec;

  @Option(names = "--seconds", paramLabel = "S",
      description = "about how long the whole run takes (default: ${DEFAULT-VALUE})")
  private double seconds = 40;

  @Option(names = "--quick", description = "a run of about 3 seconds; its figures are rough")
  private boolean quick;

  @Option(names = "--json", description = "one JSON object on stdout in place of the table")
  private boolean json;

  @Override
  public Integer call() throws Exception {
    VeilSmithProvider.checkAvailable();
    double total = quick ? 3 : seconds;
    if (!(total > 0 && total <= 3600)) {
      throw new ParameterException(spec.commandLine(), "--seconds takes 0 < S <= 3600");
    }
    // Per pair: two warm-ups of about 2.5 rounds each, then the rounds of both rows.
    long roundMs = Math.max(5, Math.round(total * 1000 / PAIRS.size() / (2 * ROUNDS + 5)));
    PrintStream err = System.err;
    Operations ops = new Operations(new VeilSmithProvider(), null);
    List<Row[]> measured = new ArrayList<>();
    try (Engine engine = new Engine(ROUNDS, roundMs, 2 * roundMs)) {
      for (int i = 0; i < PAIRS.size(); ++i) {
        Pair p = PAIRS.get(i);
        err.printf("bench: [%d/%d] %s, %s beside %s%n", i + 1, PAIRS.size(), p.label(),
            p.veilSmith(), p.jdk());
        Row vs = new Row(p.label(), p.veilSmith(),
            1, ops.body(p.op(), p.key(), MESSAGE, p.veilSmith()));
        Row jdk = new Row(p.label(), p.jdk(), 1, ops.body(p.op(), p.key(), MESSAGE, p.jdk()));
        engine.measure(List.of(vs, jdk));
        measured.add(new Row[] {vs, jdk});
      }
    }
    PrintStream out = System.out;
    if (json) {
      out.println(toJson(measured, roundMs));
    } else {
      out.printf("%-22s %16s %16s  %-8s %8s%n", "operation", "VeilSmith ops/s", "JDK ops/s",
          "JDK", "ratio");
      for (Row[] r : measured) {
        out.printf(Locale.ROOT, "%-22s %,16.0f %,16.0f  %-8s %7.2fx%n", r[0].group, r[0].median(),
            r[1].median(), r[1].impl.substring(r[1].impl.indexOf(' ') + 1),
            r[0].median() / r[1].median());
      }
      out.printf("%s %s, %s; %d rounds of %d ms each, medians%n",
          System.getProperty("java.vm.name"), System.getProperty("java.runtime.version"),
          System.getProperty("os.arch"), ROUNDS, roundMs);
    }
    return ExitCode.OK;
  }

  private static String toJson(List<Row[]> measured, long roundMs) {
    JsonObject o = new JsonObject();
    o.addProperty("vm", System.getProperty("java.vm.name"));
    o.addProperty("jdk", System.getProperty("java.runtime.version"));
    o.addProperty("arch", System.getProperty("os.arch"));
    o.addProperty("rounds", ROUNDS);
    o.addProperty("roundMillis", roundMs);
    JsonArray rows = new JsonArray();
    for (Row[] r : measured) {
      JsonObject row = new JsonObject();
      row.addProperty("operation", r[0].group);
      row.addProperty("veilsmith", r[0].impl);
      row.addProperty("veilsmithOpsPerSecond", r[0].median());
      row.addProperty("jdk", r[1].impl);
      row.addProperty("jdkOpsPerSecond", r[1].median());
      row.addProperty("ratio", r[0].median() / r[1].median());
      rows.add(row);
    }
    o.add("operations", rows);
    return new GsonBuilder().setPrettyPrinting().create().toJson(o);
  }
}
