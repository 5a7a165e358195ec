package com.quenvar.trovelis.tool.bench;

import java.lang.management.CompilationMXBean;
import java.lang.management.ManagementFactory;
import java.lang.management.ThreadMXBean;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Random;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import javax.management.JMException;
import javax.management.ObjectName;

/**
 * Times rows side by side in one VM. The rows of a group are warmed together and then measured in
 * interleaved rounds, so that a noisy neighbour hits all of them alike; each round starts one row
 * further on, so that a row that leaves garbage does not always charge its collections to the same
 * row. A group "in turns" is instead measured call by call, each call timed alone in an order
 * shuffled for every pass, for ratios near 1 of calls that take microseconds. The engine records
 * each round's rate; ratios and verdicts are the caller's.
 */
public final class Engine implements AutoCloseable {
  /** Every result lands here, so the JIT cannot drop the work that made it. */
  static volatile long sink;

  /** An object made by a row's body, kept past the call for the same reason. */
  private static volatile Object escaped;

  /** {@code made}, after it has been stored where the JIT must assume it is read. */
  public static <T> T escape(T made) {
    escaped = made;
    return made;
  }

  private static final ThreadMXBean THREADS = ManagementFactory.getThreadMXBean();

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

  /** A row that this VM or this build cannot run; its group is left out with the reason. */
  public static final class Skip extends Exception {
    private static final long serialVersionUID = 1L;

    public Skip(String why) {
      super(why);
    }
  }

  /** One timed line: an implementation in its group, on some threads; its rounds' figures. */
  public static final class Row {
    public final String group;
    public final String impl;
    public final int threads;
    final Body body;
    /** Run on the pool even with one thread, so that its CPU time is taken as the others'. */
    final boolean pooled;
    /** Operations per second, one entry per round. */
    public final List<Double> rates = new ArrayList<>();
    /** CPU time of the row's threads per operation in nanoseconds, per round (threaded rows). */
    public final List<Double> cpuNanos = new ArrayList<>();
    int batch = 1;
    /** Whether the warm-up of measureSteady saw the rate settle. */
    public boolean steady;

    public Row(String group, String impl, int threads, Body body) {
      this.group = group;
      this.impl = impl;
      this.threads = threads;
      this.body = body;
      this.pooled = threads > 1 || group.startsWith("threads/");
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

  private final int rounds;
  private final long roundNanos;
  private final long warmupNanos;
  private final ExecutorService pool = Executors.newFixedThreadPool(8);

  public Engine(int rounds, long roundMillis, long warmupMillis) {
    this.rounds = rounds;
    this.roundNanos = roundMillis * 1_000_000L;
    this.warmupNanos = warmupMillis * 1_000_000L;
  }

  @Override
  public void close() {
    pool.shutdownNow();
  }

  /**
   * Warms every row, then measures them in interleaved rounds. Rows with more than one thread run
   * on the pool, their CPU time taken per thread.
   */
  public void measure(List<Row> rows) throws Exception {
    for (Row row : rows) {
      // A first pass picks a batch of about a millisecond, so that the clock is read rarely
      // against the work; the second is the warm-up proper at that batch.
      double rate = runFor(row, Math.max(warmupNanos / 4, 1_000_000L)) / row.body.weight();
      row.batch = (int) Math.max(1, Math.min(1 << 16, rate / 1000 / row.threads));
      if (!row.pooled) {
        runFor(row, warmupNanos);
      } else {
        runThreads(row, warmupNanos);
      }
    }
    for (int r = 0; r < rounds; ++r) {
      for (int k = 0; k < rows.size(); ++k) {
        Row row = rows.get((r + k) % rows.size());
        if (!row.pooled) {
          row.rates.add(runFor(row, roundNanos));
        } else {
          double[] rateAndCpu = runThreads(row, roundNanos);
          row.rates.add(rateAndCpu[0]);
          row.cpuNanos.add(rateAndCpu[1]);
        }
      }
    }
  }

  /**
   * Warms each row until its rate is steady, then measures the rows in rounds that alternate
   * between them, as {@link #measure} does. A row is steady after windows in a row in which the
   * JIT had nothing queued or under way at the end and compiled nothing, and whose rates agree
   * within a tenth: a rate taken while a compile waits its turn (on a busy machine that can be
   * half a minute) is the interpreter's or C1's, not the code's, and a calm rate alone does not
   * show that. Single-threaded rows only. A row that is still not steady after {@code
   * maxWarmupMillis} is measured all the same, and {@link Row#steady} says so.
   */
  public void measureSteady(List<Row> rows, long maxWarmupMillis) throws Exception {
    long window = Math.max(50_000_000L, roundNanos / 2);
    for (Row row : rows) {
      if (row.pooled) {
        throw new IllegalArgumentException(row.impl + ": measureSteady takes single-threaded rows");
      }
      double rate = runFor(row, Math.max(window / 4, 1_000_000L)) / row.body.weight();
      row.batch = (int) Math.max(1, Math.min(1 << 16, rate / 1000));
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
   * Measures the rows call by call in turns, for three times the rounds: each pass calls every row
   * once, in an order shuffled anew (a call is slower after a long one, so a fixed order would
   * favour a row), and times each call alone. A round's figure is the mean of its calls less the
   * clock's own cost (an empty call timed in the same turns), the slowest 5% left out.
   */
  public void measureInTurns(List<Row> rows) throws Exception {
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
          Op body = i < rows.size() ? rows.get(i).body.op() : empty;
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

  private static double runFor(Row row, long nanos) throws Exception {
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
    return (double) ops * row.body.weight() * 1e9 / (now - start);
  }

  /** Total operations per second over the row's threads, and their CPU time per operation. */
  private double[] runThreads(Row row, long nanos) throws Exception {
    CountDownLatch ready = new CountDownLatch(row.threads);
    CountDownLatch go = new CountDownLatch(1);
    List<Future<long[]>> results = new ArrayList<>();
    for (int t = 0; t < row.threads; ++t) {
      results.add(pool.submit(() -> {
        ready.countDown();
        go.await();
        long cpu0 = THREADS.getCurrentThreadCpuTime();
        long start = System.nanoTime();
        long deadline = start + nanos;
        long ops = 0;
        long acc = 0;
        long now;
        do {
          for (int i = 0; i < row.batch; ++i) {
            acc += row.body.op().run();
          }
          ops += row.batch;
          now = System.nanoTime();
        } while (now < deadline);
        sink += acc;
        return new long[] {ops, start, now, THREADS.getCurrentThreadCpuTime() - cpu0};
      }));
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
    double done = (double) ops * row.body.weight();
    return new double[] {done * 1e9 / (last - first), cpu / done};
  }

  /** Splits n calls of op over the pool's 8 threads. */
  public void calls(Op op, long n) throws Exception {
    List<Future<Long>> fs = new ArrayList<>();
    for (int t = 0; t < 8; ++t) {
      long share = n / 8 + (t < n % 8 ? 1 : 0);
      fs.add(pool.submit(() -> {
        long acc = 0;
        for (long i = 0; i < share; ++i) {
          acc += op.run();
        }
        return acc;
      }));
    }
    for (Future<Long> f : fs) {
      sink += f.get();
    }
  }
}
