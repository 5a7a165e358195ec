package com.quenvar.trovelis.bench;

import com.quenvar.trovelis.provider.VeilSmithProvider;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.io.PrintStream;
import java.lang.management.ManagementFactory;
import java.lang.management.ThreadMXBean;
import java.net.InetAddress;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.AlgorithmParameters;
import java.security.InvalidAlgorithmParameterException;
import java.security.InvalidKeyException;
import java.security.KeyStore;
import java.security.NoSuchAlgorithmException;
import java.security.PrivateKey;
import java.security.PublicKey;
import java.security.Provider;
import java.security.Security;
import java.security.Signature;
import java.security.SignatureException;
import java.security.SignatureSpi;
import java.security.cert.Certificate;
import java.security.cert.X509Certificate;
import java.security.interfaces.ECPrivateKey;
import java.security.spec.AlgorithmParameterSpec;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashSet;
import java.util.HexFormat;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Set;
import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicInteger;
import javax.net.ssl.KeyManagerFactory;
import javax.net.ssl.SSLContext;
import javax.net.ssl.SSLServerSocket;
import javax.net.ssl.SSLSession;
import javax.net.ssl.SSLSocket;
import javax.net.ssl.TrustManager;
import javax.net.ssl.TrustManagerFactory;

/**
 * The server's CPU time per full TLS 1.3 handshake, with the VeilSmith provider first and with the
 * JDK's default providers, side by side in one VM.
 *
 * <p>A JSSE {@link SSLServerSocket} on the loopback serves a self-signed ECDSA P-256 certificate
 * (made at start by this JDK's {@code keytool}, in a temporary PKCS12 keystore), so that its
 * CertificateVerify is ecdsa_secp256r1_sha256, the one signature of the server's handshake. The
 * server accepts on one thread and takes that thread's CPU time ({@link
 * ThreadMXBean#getCurrentThreadCpuTime}) around each {@code startHandshake}: user and kernel time of
 * the handshake alone, not the clients' nor the collector's, and not wall time, so the clients
 * running on the same machine and a busy host move the figure little. Two client threads connect
 * over and over, each connection with a new client {@link SSLContext} whose session cache is
 * checked empty, so no client can offer a pre-shared key and every handshake is full; the server
 * checks each session's id new and its creation time after the accept. The server keeps JSSE's
 * defaults otherwise (it still issues session tickets, as a real server does, and pays for them
 * inside the handshake).
 *
 * <p>Within each round the modes alternate in six slices each, the first mode swapped from slice
 * to slice, with the same server {@code SSLContext}: "VeilSmith first" is {@code
 * Security.insertProviderAt(new VeilSmithProvider(), 1)}, "default" the JDK's list without it.
 * JSSE asks {@code Signature.getInstance("SHA256withECDSA")} anew for each handshake, so the order
 * takes effect at the next one. Before the rounds, a counting provider put first in each mode
 * proves that every handshake signs once and through the provider that mode puts first; after each
 * round, a {@code Signature} initialised with the server's key proves the provider again. The ratio
 * of a round is VeilSmith first's CPU per handshake over the default's, each summed over its slices
 * of the round; the result is the median of those ratios (at most 0.8 is the target) with their
 * spread.
 *
 * <p>The same run also times the signing alone as JSSE does it per handshake (a new {@code
 * Signature}, {@code initSign} with the server's key, a 130-byte CertificateVerify input, {@code
 * sign}) on the calling thread in both modes, so that what the provider can save is known beside
 * what the handshake costs.
 *
 * <p>From the benchmark runner: {@code TlsHandshakeBench.Result r = TlsHandshakeBench.run(rounds,
 * roundMillis, warmupMillis);} then {@link Result#medianRatio()}, {@link Result#minRatio()}, {@link
 * Result#maxRatio()} and the per-round arrays. It needs {@code veilsmith.jar} on the class path and
 * {@code libveilsmith_jni.so} on {@code java.library.path}; it leaves the provider list as it found
 * it. It throws if a check fails (the VeilSmith provider does not sign with the server's key, a
 * handshake was not full, a handshake failed).
 *
 * <p>Alone: {@code java -Djava.library.path=BUILD/lib -cp
 * BUILD/java/veilsmith_jvm_bench.jar:BUILD/java/veilsmith.jar
 * com.quenvar.trovelis.bench.TlsHandshakeBench [--smoke] [--rounds N] [--round-ms M] [--warmup-ms
 * M]}; {@code --smoke} is a run of about three seconds (one of them keytool's) that keeps the chain
 * working, its figures meaningless.
 */
public final class TlsHandshakeBench {
  /** The defaults of {@link #main}: about a minute in all. */
  public static final int DEFAULT_ROUNDS = 12;
  public static final long DEFAULT_ROUND_MILLIS = 1500;
  public static final long DEFAULT_WARMUP_MILLIS = 10_000;

  private static final String SIGNATURE = "SHA256withECDSA";
  private static final String TLS13 = "TLSv1.3";
  private static final char[] PASSWORD = "tls-bench".toCharArray();
  private static final int CLIENT_THREADS = 2;
  /**
   * Mode switches in a round: on a shared host the load drifts within a second, and slices of a
   * few hundred milliseconds let both modes of a round see the same drift.
   */
  private static final int SLICES = 6;
  /** Handshakes of each mode through the counting provider before the rounds. */
  private static final int CHECKED_HANDSHAKES = 8;
  /** 64 spaces, the server's context string, a zero, a SHA-256 transcript hash. */
  private static final int CERTIFICATE_VERIFY_INPUT = 64 + 33 + 1 + 32;
  private static final ThreadMXBean THREADS = ManagementFactory.getThreadMXBean();

  /** Every signature lands here, so the JIT cannot drop the work that made it. */
  static volatile int sink;

  /** What one run measured; times in nanoseconds of server CPU per handshake. */
  public static final class Result {
    /** VeilSmith first, one entry per round. */
    public final double[] veilSmithFirstNanos;
    /** The JDK's default providers, the same rounds. */
    public final double[] defaultNanos;
    /** Round by round, veilSmithFirstNanos over defaultNanos. */
    public final double[] ratios;
    /** Handshakes measured in each mode over all rounds. */
    public final long veilSmithFirstHandshakes;
    public final long defaultHandshakes;
    /** CPU time of JSSE's signing step alone, median of the rounds, in each mode. */
    public final double veilSmithFirstSignNanos;
    public final double defaultSignNanos;
    /** The provider that signed in the default rounds (SunEC on the JDK's own list). */
    public final String defaultSigner;

    Result(double[] veilSmithFirstNanos, double[] defaultNanos, long veilSmithFirstHandshakes,
        long defaultHandshakes, double veilSmithFirstSignNanos, double defaultSignNanos,
        String defaultSigner) {
      this.veilSmithFirstNanos = veilSmithFirstNanos;
      this.defaultNanos = defaultNanos;
      this.ratios = new double[veilSmithFirstNanos.length];
      for (int r = 0; r < ratios.length; ++r) {
        ratios[r] = veilSmithFirstNanos[r] / defaultNanos[r];
      }
      this.veilSmithFirstHandshakes = veilSmithFirstHandshakes;
      this.defaultHandshakes = defaultHandshakes;
      this.veilSmithFirstSignNanos = veilSmithFirstSignNanos;
      this.defaultSignNanos = defaultSignNanos;
      this.defaultSigner = defaultSigner;
    }

    /** The figure held to the target of at most 0.8. */
    public double medianRatio() {
      return median(ratios);
    }

    public double minRatio() {
      return sorted(ratios)[0];
    }

    public double maxRatio() {
      return sorted(ratios)[ratios.length - 1];
    }

    public double medianVeilSmithFirstNanos() {
      return median(veilSmithFirstNanos);
    }

    public double medianDefaultNanos() {
      return median(defaultNanos);
    }
  }

  private enum Mode {
    VEILSMITH_FIRST("VeilSmith first"),
    DEFAULT("default");

    final String label;

    Mode(String label) {
      this.label = label;
    }
  }

  private final Provider veilSmith = new VeilSmithProvider();
  private final PrivateKey serverKey;
  private final X509Certificate serverCert;
  private final SSLContext serverContext;
  private final TrustManager[] clientTrust;

  private TlsHandshakeBench(KeyStore keys) throws Exception {
    serverKey = (PrivateKey) keys.getKey("server", PASSWORD);
    serverCert = (X509Certificate) keys.getCertificate("server");
    KeyManagerFactory kmf = KeyManagerFactory.getInstance(KeyManagerFactory.getDefaultAlgorithm());
    kmf.init(keys, PASSWORD);
    serverContext = SSLContext.getInstance(TLS13);
    serverContext.init(kmf.getKeyManagers(), null, null);
    KeyStore trusted = KeyStore.getInstance("PKCS12");
    trusted.load(null, null);
    trusted.setCertificateEntry("server", serverCert);
    TrustManagerFactory tmf =
        TrustManagerFactory.getInstance(TrustManagerFactory.getDefaultAlgorithm());
    tmf.init(trusted);
    clientTrust = tmf.getTrustManagers();
  }

  /**
   * Warms both modes for warmupMillis in all, then measures rounds rounds, each of about
   * roundMillis of handshakes of each mode and a twelfth of that of signing alone in each. Restores
   * the provider list before it returns or throws.
   */
  public static Result run(int rounds, long roundMillis, long warmupMillis) throws Exception {
    if (rounds < 1 || roundMillis < 1 || warmupMillis < 0) {
      throw new IllegalArgumentException("rounds and roundMillis must be positive");
    }
    Provider[] before = Security.getProviders();
    Path dir = Files.createTempDirectory("tls-bench");
    try {
      TlsHandshakeBench bench = new TlsHandshakeBench(makeKeyStore(dir));
      try (Server server = bench.new Server()) {
        return bench.measure(server, rounds, roundMillis, warmupMillis);
      }
    } finally {
      restore(before);
      try (var files = Files.list(dir)) {
        for (Path f : (Iterable<Path>) files::iterator) {
          Files.deleteIfExists(f);
        }
      }
      Files.deleteIfExists(dir);
    }
  }

  public static void main(String[] args) throws Exception {
    int rounds = DEFAULT_ROUNDS;
    long roundMillis = DEFAULT_ROUND_MILLIS;
    long warmupMillis = DEFAULT_WARMUP_MILLIS;
    for (int i = 0; i < args.length; ++i) {
      switch (args[i]) {
        case "--smoke":
          rounds = 2;
          roundMillis = 150;
          warmupMillis = 300;
          break;
        case "--rounds":
          rounds = Integer.parseInt(args[++i]);
          break;
        case "--round-ms":
          roundMillis = Long.parseLong(args[++i]);
          break;
        case "--warmup-ms":
          warmupMillis = Long.parseLong(args[++i]);
          break;
        default:
          throw new IllegalArgumentException("unknown argument " + args[i]);
      }
    }
    Result r = run(rounds, roundMillis, warmupMillis);
    print(r, System.out);
  }

  /** A few lines for a person; the runner reads the Result itself. */
  public static void print(Result r, PrintStream out) {
    out.printf(Locale.ROOT, "TLS 1.3 full handshake, server CPU per handshake (%s, %s-bit VM)%n",
        System.getProperty("java.vm.version"), System.getProperty("sun.arch.data.model"));
    out.printf(Locale.ROOT, "  VeilSmith first  %8.1f us  (%d handshakes)%n",
        r.medianVeilSmithFirstNanos() / 1e3, r.veilSmithFirstHandshakes);
    out.printf(Locale.ROOT, "  default (%s)  %8.1f us  (%d handshakes)%n", r.defaultSigner,
        r.medianDefaultNanos() / 1e3, r.defaultHandshakes);
    out.printf(Locale.ROOT, "  ratio VeilSmith first / default: median %.3f, min %.3f, max %.3f"
            + " over %d rounds (target <= 0.8)%n",
        r.medianRatio(), r.minRatio(), r.maxRatio(), r.ratios.length);
    out.printf(Locale.ROOT, "  per round:");
    for (double ratio : r.ratios) {
      out.printf(Locale.ROOT, " %.3f", ratio);
    }
    out.println();
    out.printf(Locale.ROOT, "  signing step alone (new Signature, initSign, sign): VeilSmith %.1f us,"
            + " %s %.1f us%n",
        r.veilSmithFirstSignNanos / 1e3, r.defaultSigner, r.defaultSignNanos / 1e3);
  }

  // ---------------------------------------------------------------- the run

  private Result measure(Server server, int rounds, long roundMillis, long warmupMillis)
      throws Exception {
    String defaultSigner = signerOf(Mode.DEFAULT);
    require(!defaultSigner.equals(VeilSmithProvider.NAME), "VeilSmith signs in the default mode");
    require(signerOf(Mode.VEILSMITH_FIRST).equals(VeilSmithProvider.NAME),
        "VeilSmith first does not sign with the server's key");
    checkSigningPath(server, Mode.VEILSMITH_FIRST, VeilSmithProvider.NAME);
    checkSigningPath(server, Mode.DEFAULT, defaultSigner);

    // In slices of both modes, so that each gets compiled as it is used in the rounds.
    long slice = Math.max(1, warmupMillis / 8);
    for (long done = 0; done < warmupMillis; done += 2 * slice) {
      handshakes(server, Mode.VEILSMITH_FIRST, slice);
      handshakes(server, Mode.DEFAULT, slice);
      signings(Mode.VEILSMITH_FIRST, slice / 4);
      signings(Mode.DEFAULT, slice / 4);
    }

    double[] vs = new double[rounds];
    double[] def = new double[rounds];
    double[] vsSign = new double[rounds];
    double[] defSign = new double[rounds];
    long vsCount = 0;
    long defCount = 0;
    long sliceMillis = Math.max(1, roundMillis / SLICES);
    for (int r = 0; r < rounds; ++r) {
      long[] cpu = new long[2];
      long[] count = new long[2];
      for (int k = 0; k < SLICES; ++k) {
        Mode[] order = (r + k) % 2 == 0 ? new Mode[] {Mode.VEILSMITH_FIRST, Mode.DEFAULT}
                                        : new Mode[] {Mode.DEFAULT, Mode.VEILSMITH_FIRST};
        for (Mode mode : order) {
          Window w = handshakes(server, mode, sliceMillis);
          cpu[mode.ordinal()] += w.cpuNanos;
          count[mode.ordinal()] += w.handshakes;
        }
      }
      for (Mode mode : Mode.values()) {
        require(signerOf(mode).equals(mode == Mode.DEFAULT ? defaultSigner : VeilSmithProvider.NAME),
            mode.label + ": another provider signs after the round");
      }
      vs[r] = (double) cpu[Mode.VEILSMITH_FIRST.ordinal()] / count[Mode.VEILSMITH_FIRST.ordinal()];
      def[r] = (double) cpu[Mode.DEFAULT.ordinal()] / count[Mode.DEFAULT.ordinal()];
      vsCount += count[Mode.VEILSMITH_FIRST.ordinal()];
      defCount += count[Mode.DEFAULT.ordinal()];
      vsSign[r] = signings(Mode.VEILSMITH_FIRST, Math.max(1, roundMillis / 12));
      defSign[r] = signings(Mode.DEFAULT, Math.max(1, roundMillis / 12));
    }
    return new Result(vs, def, vsCount, defCount, median(vsSign), median(defSign), defaultSigner);
  }

  /** Puts the provider list in the mode's order. */
  private void select(Mode mode) {
    Security.removeProvider(VeilSmithProvider.NAME);
    if (mode == Mode.VEILSMITH_FIRST) {
      Security.insertProviderAt(veilSmith, 1);
    }
  }

  /** The provider that a Signature as JSSE asks for it settles on with the server's key. */
  private String signerOf(Mode mode) throws Exception {
    select(mode);
    Signature s = Signature.getInstance(SIGNATURE);
    s.initSign(serverKey);
    return s.getProvider().getName();
  }

  /**
   * A counting provider put first: every handshake signs exactly once (a resumed one would not),
   * through the provider that the mode puts first.
   */
  private void checkSigningPath(Server server, Mode mode, String expected) throws Exception {
    select(mode);
    Counting.reset(expected);
    Security.insertProviderAt(Counting.INSTANCE, 1);
    try {
      int before = server.completed();
      try {
        for (int i = 0; i < CHECKED_HANDSHAKES; ++i) {
          handshake();
        }
      } catch (Exception e) {
        server.rethrow();
        throw e;
      }
      server.awaitCompleted(before + CHECKED_HANDSHAKES);
      server.rethrow();
      require(Counting.SIGNATURES.get() == CHECKED_HANDSHAKES,
          mode.label + ": " + Counting.SIGNATURES.get() + " server signatures in "
              + CHECKED_HANDSHAKES + " handshakes");
      require(Counting.MISROUTED.get() == 0, mode.label + ": a signature not by " + expected);
    } finally {
      Security.removeProvider(Counting.NAME);
    }
  }

  /** Handshakes of one mode from the client threads for about millis. */
  private Window handshakes(Server server, Mode mode, long millis) throws Exception {
    select(mode);
    server.startWindow();
    long end = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(millis);
    ConcurrentLinkedQueue<Throwable> failures = new ConcurrentLinkedQueue<>();
    List<Thread> clients = new ArrayList<>();
    for (int t = 0; t < CLIENT_THREADS; ++t) {
      Thread c = new Thread(() -> {
        try {
          do {
            handshake();
          } while (System.nanoTime() < end);
        } catch (Exception | Error e) {
          failures.add(e);
        }
      }, "tls-bench-client-" + t);
      c.start();
      clients.add(c);
    }
    for (Thread c : clients) {
      c.join();
    }
    Window w = server.endWindow();
    server.rethrow();
    if (!failures.isEmpty()) {
      Throwable first = failures.peek();
      throw new IllegalStateException(mode.label + ": a client failed: " + first, first);
    }
    require(w.handshakes > 0, mode.label + ": no handshake in the round");
    return w;
  }

  /**
   * One client connection, full by construction: a new context, whose empty cache holds no session
   * to resume. It reads the server's one byte, so the server has finished its handshake (and sent
   * its session tickets) before the client closes.
   */
  private void handshake() throws Exception {
    SSLContext context = SSLContext.getInstance(TLS13);
    context.init(null, clientTrust, null);
    require(!context.getClientSessionContext().getIds().hasMoreElements(),
        "a new client context holds a session");
    try (SSLSocket socket = (SSLSocket) context.getSocketFactory().createSocket(
             InetAddress.getLoopbackAddress(), serverPort)) {
      socket.setEnabledProtocols(new String[] {TLS13});
      socket.setSoTimeout(30_000);
      // Each flight is several writes; Nagle's wait on the peer's delayed ack would be most of a
      // handshake's wall time, though none of its CPU.
      socket.setTcpNoDelay(true);
      socket.startHandshake();
      require(TLS13.equals(socket.getSession().getProtocol()), "the client did not get TLS 1.3");
      require(socket.getInputStream().read() == 1, "the server's byte did not come");
    }
  }

  /** CPU time per signing as JSSE signs each CertificateVerify, for about millis, in the mode. */
  private double signings(Mode mode, long millis) throws Exception {
    select(mode);
    byte[] input = new byte[CERTIFICATE_VERIFY_INPUT];
    Arrays.fill(input, 0, 64, (byte) ' ');
    byte[] label = "TLS 1.3, server CertificateVerify".getBytes(StandardCharsets.US_ASCII);
    System.arraycopy(label, 0, input, 64, label.length);
    long end = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(millis);
    long cpu0 = THREADS.getCurrentThreadCpuTime();
    int n = 0;
    do {
      input[input.length - 1] = (byte) n;
      Signature s = Signature.getInstance(SIGNATURE);
      s.initSign(serverKey);
      s.update(input);
      sink += s.sign().length;
      ++n;
    } while (System.nanoTime() < end);
    return (double) (THREADS.getCurrentThreadCpuTime() - cpu0) / n;
  }

  // ---------------------------------------------------------------- the server

  private volatile int serverPort;

  /** Handshakes counted between startWindow and endWindow. */
  private static final class Window {
    final long cpuNanos;
    final long handshakes;

    Window(long cpuNanos, long handshakes) {
      this.cpuNanos = cpuNanos;
      this.handshakes = handshakes;
    }

    double nanosPerHandshake() {
      return (double) cpuNanos / handshakes;
    }
  }

  /** One thread that accepts and completes one handshake at a time. */
  private final class Server implements AutoCloseable {
    private final SSLServerSocket listener;
    private final Thread thread;
    private final Set<String> sessionIds = new HashSet<>();
    private volatile Throwable failure;
    private volatile boolean closing;
    private long cpuNanos;
    private long count;
    private int completed;

    Server() throws IOException {
      require(THREADS.isCurrentThreadCpuTimeSupported(), "no thread CPU time in this VM");
      listener = (SSLServerSocket) serverContext.getServerSocketFactory().createServerSocket(
          0, 64, InetAddress.getLoopbackAddress());
      listener.setEnabledProtocols(new String[] {TLS13});
      serverPort = listener.getLocalPort();
      thread = new Thread(this::serve, "tls-bench-server");
      thread.setDaemon(true);
      thread.start();
    }

    private void serve() {
      while (!closing) {
        try (SSLSocket socket = (SSLSocket) listener.accept()) {
          // Set before the socket closes, so that the client's failure that follows finds it.
          try {
            serveOne(socket);
          } catch (IOException | RuntimeException | Error e) {
            if (failure == null) {
              failure = e;
            }
          }
        } catch (IOException e) {
          if (!closing) {
            failure = e;
          }
          return;
        }
      }
    }

    private void serveOne(SSLSocket socket) throws IOException {
      long accepted = System.currentTimeMillis();
      socket.setSoTimeout(30_000);
      socket.setTcpNoDelay(true);
      long cpu0 = THREADS.getCurrentThreadCpuTime();
      socket.startHandshake();
      long cpu = THREADS.getCurrentThreadCpuTime() - cpu0;
      SSLSession session = socket.getSession();
      require(TLS13.equals(session.getProtocol()), "the server did not negotiate TLS 1.3");
      require(session.getCreationTime() >= accepted
              && sessionIds.add(HexFormat.of().formatHex(session.getId())),
          "the server resumed a session");
      Certificate[] sent = session.getLocalCertificates();
      require(sent != null && sent[0].equals(serverCert), "the server sent no certificate");
      synchronized (this) {
        cpuNanos += cpu;
        ++count;
        ++completed;
        notifyAll();
      }
      OutputStream out = socket.getOutputStream();
      out.write(1);
      out.flush();
    }

    synchronized void startWindow() {
      cpuNanos = 0;
      count = 0;
    }

    /** Called once the clients are done: each read the byte written after its handshake. */
    synchronized Window endWindow() {
      return new Window(cpuNanos, count);
    }

    synchronized int completed() {
      return completed;
    }

    synchronized void awaitCompleted(int n) throws InterruptedException {
      while (completed < n && failure == null) {
        wait(100);
      }
    }

    void rethrow() {
      Throwable f = failure;
      if (f != null) {
        throw new IllegalStateException("the server failed: " + f, f);
      }
    }

    @Override
    public void close() throws IOException {
      closing = true;
      listener.close();
      try {
        thread.join(10_000);
      } catch (InterruptedException e) {
        Thread.currentThread().interrupt();
      }
    }
  }

  // ---------------------------------------------------------------- key material

  /** A P-256 key and its self-signed certificate from this JDK's keytool, without a network. */
  private static KeyStore makeKeyStore(Path dir) throws Exception {
    Path store = dir.resolve("server.p12");
    String keytool = Path.of(System.getProperty("java.home"), "bin", "keytool").toString();
    Process p = new ProcessBuilder(keytool, "-J-XX:TieredStopAtLevel=1", "-J-XX:+UseSerialGC",
        "-genkeypair", "-alias", "server", "-keyalg", "EC", "-groupname", "secp256r1", "-sigalg",
        SIGNATURE, "-dname", "CN=localhost", "-ext", "SAN=dns:localhost,ip:127.0.0.1",
        "-validity", "2", "-storetype", "PKCS12", "-keystore", store.toString(), "-storepass",
        new String(PASSWORD), "-keypass", new String(PASSWORD), "-noprompt")
        .redirectErrorStream(true)
        .start();
    byte[] said;
    try (InputStream in = p.getInputStream()) {
      said = in.readAllBytes();
    }
    if (!p.waitFor(120, TimeUnit.SECONDS) || p.exitValue() != 0) {
      p.destroy();
      throw new IllegalStateException(
          "keytool failed: " + new String(said, StandardCharsets.UTF_8).trim());
    }
    KeyStore keys = KeyStore.getInstance("PKCS12");
    try (InputStream in = Files.newInputStream(store)) {
      keys.load(in, PASSWORD);
    }
    require(keys.getKey("server", PASSWORD) instanceof ECPrivateKey, "keytool made no EC key");
    return keys;
  }

  /** The provider list as it was: the two this run moves taken out, VeilSmith back in its place. */
  private static void restore(Provider[] before) {
    Security.removeProvider(Counting.NAME);
    Security.removeProvider(VeilSmithProvider.NAME);
    for (int i = 0; i < before.length; ++i) {
      if (before[i].getName().equals(VeilSmithProvider.NAME)) {
        Security.insertProviderAt(before[i], i + 1);
      }
    }
  }

  // ---------------------------------------------------------------- the counting provider

  /**
   * SHA256withECDSA signing that counts and passes each signature to the provider the mode puts
   * first; private keys only, so that the clients' verification passes it by.
   */
  private static final class Counting extends Provider {
    private static final long serialVersionUID = 1L;
    static final String NAME = "TlsBenchCounting";
    static final Counting INSTANCE = new Counting();
    static final AtomicInteger SIGNATURES = new AtomicInteger();
    static final AtomicInteger MISROUTED = new AtomicInteger();
    static volatile String target;

    private Counting() {
      super(NAME, "1", "counts the server's signatures");
      putService(new Provider.Service(this, "Signature", SIGNATURE, CountingSignature.class.getName(),
          null, Map.of("SupportedKeyClasses", ECPrivateKey.class.getName())) {
        @Override
        public Object newInstance(Object constructorParameter) {
          return new CountingSignature();
        }
      });
    }

    static void reset(String to) {
      target = to;
      SIGNATURES.set(0);
      MISROUTED.set(0);
    }
  }

  private static final class CountingSignature extends SignatureSpi {
    private Signature delegate;

    @Override
    protected void engineInitSign(PrivateKey key) throws InvalidKeyException {
      try {
        delegate = Signature.getInstance(SIGNATURE, Counting.target);
      } catch (NoSuchAlgorithmException | java.security.NoSuchProviderException e) {
        throw new InvalidKeyException(e);
      }
      delegate.initSign(key);
    }

    @Override
    protected void engineInitVerify(PublicKey key) throws InvalidKeyException {
      throw new InvalidKeyException("signing only");
    }

    @Override
    protected void engineUpdate(byte b) throws SignatureException {
      delegate.update(b);
    }

    @Override
    protected void engineUpdate(byte[] b, int off, int len) throws SignatureException {
      delegate.update(b, off, len);
    }

    @Override
    protected byte[] engineSign() throws SignatureException {
      Counting.SIGNATURES.incrementAndGet();
      if (!delegate.getProvider().getName().equals(Counting.target)) {
        Counting.MISROUTED.incrementAndGet();
      }
      return delegate.sign();
    }

    @Override
    protected boolean engineVerify(byte[] sig) throws SignatureException {
      throw new SignatureException("signing only");
    }

    @Override
    protected void engineSetParameter(AlgorithmParameterSpec params)
        throws InvalidAlgorithmParameterException {
      if (params != null) {
        throw new InvalidAlgorithmParameterException("no parameters");
      }
    }

    @Override
    protected AlgorithmParameters engineGetParameters() {
      return null;
    }

    @Deprecated
    @Override
    protected void engineSetParameter(String param, Object value) {
      throw new UnsupportedOperationException();
    }

    @Deprecated
    @Override
    protected Object engineGetParameter(String param) {
      throw new UnsupportedOperationException();
    }
  }

  // ---------------------------------------------------------------- helpers

  private static void require(boolean holds, String what) {
    if (!holds) {
      throw new IllegalStateException("TLS handshake benchmark: " + what);
    }
  }

  static double median(double[] values) {
    double[] r = sorted(values);
    int n = r.length;
    return n % 2 == 1 ? r[n / 2] : (r[n / 2 - 1] + r[n / 2]) / 2;
  }

  private static double[] sorted(double[] values) {
    double[] r = values.clone();
    Arrays.sort(r);
    return r;
  }
}
