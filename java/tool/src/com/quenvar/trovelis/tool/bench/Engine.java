package com.quenvar.trovelis.tool.bench;

import java.lang.management.CompilationMXBean;
import java.lang.management.ManagementFactory;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import javax.management.JMException;
import javax.management.ObjectName;

/**
 * Times rows side by side in one VM: each row is warmed until its rate is steady, then the rows are
 * measured in interleaved rounds, so that a noisy neighbour hits all of them alike; each round
 * starts one row further on, so that a row that leaves garbage does not always charge its
 * collections to the same row. The engine records each round's rate; ratios and verdicts are the
 * caller's. The benchmark's engine extends this one with its other ways of measuring.
 */
public class Engine {
  /** Every result lands here, so the JIT cannot drop the work that made it. */
  protected static volatile long sink;

  /** An object made by a row's body, kept past the call for the same reason. */
  private static volatile Object escaped;

  /** {@code made}, after it has been stored where the JIT must assume it is read. */
  public static <T> T escape(T made) {
    escaped = made;
    return made;
  }

  /** One call of a row's body; its result feeds the sink. */
  @FunctionalInterface
  public interface Op {
    long run() throws Exception;
  }

  /** How one row runs: each call of op does weight operations. */
  public record Body(int weight, Op op) {
    public static Body of(Op op) {
      return new Body(1, op);
    }
  }

  /** One timed line: an implementation in its group; its rounds' figures. */
  public static class Row {
    public final String group;
    public final String impl;
    public final Body body;
    /** Operations per second, one entry per round. */
    public final List<Double> rates = new ArrayList<>();
    int batch = 1;
    /** Whether the warm-up of measureSteady saw the rate settle. */
    public boolean steady;

    public Row(String group, String impl, Body body) {
      this.group = group;
      this.impl = impl;
      this.body = body;
    }

    public double median() {
      return median(rates);
    }

    public static double median(List<Double> values) {
      double[] r = values.stream().mapToDouble(Double::doubleValue).toArray();
      Arrays.sort(r);
      int n = r.length;
      return n == 0 ? Double.NaN : n % 2 == 1 ? r[n / 2] : (r[n / 2 - 1] + r[n / 2]) / 2;
    }
  }

  /** How many rounds each row is measured for. */
  protected final int rounds;
  /** How long one row runs in a round. */
  protected final long roundNanos;

  public Engine(int rounds, long roundMillis) {
    this.rounds = rounds;
    this.roundNanos = roundMillis * 1_000_000L;
  }

  /**
   * Warms each row until its rate is steady, then measures the rows in rounds that alternate
   * between them. A row is steady after windows in a row in which the JIT had nothing queued or
   * under way at the end and compiled nothing, and whose rates agree within a tenth: a rate taken
   * while a compile waits its turn (on a busy machine that can be half a minute) is the
   * interpreter's or C1's, not the code's, and a calm rate alone does not show that. A row that is
   * still not steady after {@code maxWarmupMillis} is measured all the same, and {@link
   * Row#steady} says so.
   */
  public void measureSteady(List<Row> rows, long maxWarmupMillis) throws Exception {
    long window = Math.max(50_000_000L, roundNanos / 2);
    for (Row row : rows) {
      pickBatch(row, Math.max(window / 4, 1_000_000L), 1);
      long deadline = System.nanoTime() + maxWarmupMillis * 1_000_000L;
      double last = runFor(row, window);
      int calm = 0;
      while (calm < STEADY_WINDOWS && System.nanoTime() < deadline) {
        long compiling = compilationMillis();
        double now = runFor(row, window);
        boolean idle = compilationMillis() == compiling && Jit.idle();
        calm = idle && Math.abs(now - last) <= 0.1 * Math.max(now, last) ? calm + 1 : 0;
        last = now;
      }
      row.steady = calm >= STEADY_WINDOWS;
    }
    for (int r = 0; r < rounds; ++r) {
      for (int k = 0; k < rows.size(); ++k) {
        Row row = rows.get((r + k) % rows.size());
        row.rates.add(runFor(row, roundNanos));
      }
    }
  }

  /** Windows in a row with the JIT idle and rates within a tenth of each other. */
  private static final int STEADY_WINDOWS = 4;

  /**
   * The JIT's compilation time so far, or a count that never changes where the VM does not keep
   * one.
   */
  private static long compilationMillis() {
    CompilationMXBean jit = ManagementFactory.getCompilationMXBean();
    return jit != null && jit.isCompilationTimeMonitoringSupported()
        ? jit.getTotalCompilationTime()
        : 0;
  }

  /** HotSpot's compile queues, as jcmd's Compiler.queue shows them. */
  private static final class Jit {
    private static final String[] SIGNATURE = {String[].class.getName()};
    private static final ObjectName COMMANDS = commands();

    private Jit() {}

    private static ObjectName commands() {
      try {
        return new ObjectName("com.sun.management:type=DiagnosticCommand");
      } catch (JMException e) {
        return null;
      }
    }

    /**
     * Whether no compile is under way or queued: every line of the listing is a heading or
     * "Empty". A VM without the command counts as idle, and the rates alone decide.
     */
    static boolean idle() {
      if (COMMANDS == null) {
        return true;
      }
      Object listing;
      try {
        listing = ManagementFactory.getPlatformMBeanServer()
            .invoke(COMMANDS, "compilerQueue", new Object[] {null}, SIGNATURE);
      } catch (JMException | RuntimeException e) {
        return true;
      }
      for (String line : String.valueOf(listing).split("\n")) {
        String l = line.strip();
        if (!l.isEmpty() && !l.endsWith(":") && !l.equals("Empty")) {
          return false;
        }
      }
      return true;
    }
  }

  /**
   * Runs a first pass of the row for nanos and sets its batch from the rate: calls of about a
   * millisecond on each of threads threads, so that the clock is read rarely against the work.
   */
  protected static void pickBatch(Row row, long nanos, int threads) throws Exception {
    double rate = runFor(row, nanos) / row.body.weight();
    row.batch = (int) Math.max(1, Math.min(1 << 16, rate / 1000 / threads));
  }

  /** Operations per second of the row run for nanos on this thread. */
  protected static double runFor(Row row, long nanos) throws Exception {
    long[] run = callFor(row, nanos);
    return (double) run[0] * row.body.weight() * 1e9 / (run[2] - run[1]);
  }

  /**
   * Calls the row's body for nanos on this thread, a batch between readings of the clock: the
   * calls made, and {@link System#nanoTime} at the start and at the end.
   */
  protected static long[] callFor(Row row, long nanos) throws Exception {
    Op body = row.body.op();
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
    return new long[] {ops, start, now};
  }
}
