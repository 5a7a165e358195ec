package com.quenvar.trovelis.bench.engine;

import com.quenvar.trovelis.tool.bench.Engine;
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

/**
 * The tool's engine with what only the benchmark measures: rows warmed for a fixed time, rows on
 * several threads with their CPU time, groups "in turns" measured call by call, each call timed
 * alone in an order shuffled for every pass (for ratios near 1 of calls that take microseconds),
 * and many calls over a pool of threads. As in the tool's engine, rows are measured in interleaved
 * rounds, each round starting one row further on.
 */
public final class BenchEngine extends Engine implements AutoCloseable {
  private static final ThreadMXBean THREADS = ManagementFactory.getThreadMXBean();

  /** A row of the benchmark: on some threads, with their CPU time per operation. */
  public static final class Row extends Engine.Row {
    public final int threads;
    /** Run on the pool even with one thread, so that its CPU time is taken as the others'. */
    final boolean pooled;
    /** CPU time of the row's threads per operation in nanoseconds, per round (pooled rows). */
    public final List<Double> cpuNanos = new ArrayList<>();

    public Row(String group, String impl, int threads, Body body) {
      super(group, impl, body);
      this.threads = threads;
      this.pooled = threads > 1 || group.startsWith("threads/");
    }
  }

  private final long warmupNanos;
  private final ExecutorService pool = Executors.newFixedThreadPool(8);

  public BenchEngine(int rounds, long roundMillis, long warmupMillis) {
    super(rounds, roundMillis);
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
      // A first pass picks the batch; the second is the warm-up proper at that batch.
      pickBatch(row, Math.max(warmupNanos / 4, 1_000_000L), row.threads);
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
        long[] run = callFor(row, nanos);
        return new long[] {run[0], run[1], run[2], THREADS.getCurrentThreadCpuTime() - cpu0};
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
