package com.quenvar.trovelis.bench;

import com.quenvar.trovelis.provider.VeilSmithProvider;
import java.io.InputStream;
import java.lang.management.ManagementFactory;
import java.lang.management.ThreadMXBean;
import java.net.InetAddress;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.KeyStore;
import java.security.Provider;
import java.security.Security;
import java.security.Signature;
import java.security.cert.CertificateFactory;
import java.security.cert.X509Certificate;
import java.util.Arrays;
import java.util.concurrent.atomic.AtomicLong;
import java.util.concurrent.atomic.AtomicReference;
import javax.net.ssl.KeyManagerFactory;
import javax.net.ssl.SSLContext;
import javax.net.ssl.SSLServerSocket;
import javax.net.ssl.SSLSocket;
import javax.net.ssl.TrustManagerFactory;

/**
 * CPU time per full TLS 1.3 handshake of a JSSE client and a JSSE server on the loopback, with
 * the VeilSmith provider first ({@code Security.insertProviderAt}) and with the JDK's default
 * providers, side by side in one VM. The server's certificate is ECDSA P-256, signed by a CA
 * (bench/data: tls_server.p12, tls_ca.der), so the client verifies the CertificateVerify and the
 * path to the CA, and the server signs. Each side takes its own thread's CPU time around {@code
 * startHandshake}: neither the other side's nor the collector's, and not wall time, so a busy host
 * moves the figure little. Every connection has a new client SSLContext, so no client can offer a
 * pre-shared key and every handshake is full. Within a round the modes alternate in slices, the
 * first mode swapped from slice to slice; JSSE asks for its Signature anew in each handshake, so
 * the order takes effect at the next one.
 */
final class TlsHandshakeBench {
  private static final char[] PASSWORD = "tls-bench".toCharArray();
  private static final int SLICES = 6;
  private static final ThreadMXBean THREADS = ManagementFactory.getThreadMXBean();

  /** Nanoseconds of CPU per handshake, one entry per round, each side and mode. */
  record Result(double[] clientFirst, double[] clientDefault, double[] serverFirst,
      double[] serverDefault) {}

  private final Provider veilSmith = new VeilSmithProvider();
  private final SSLServerSocket server;
  private final TrustManagerFactory trust;
  private final X509Certificate serverCert;
  private final AtomicLong serverCpu = new AtomicLong();
  private final AtomicReference<Exception> serverFailure = new AtomicReference<>();

  private TlsHandshakeBench(Path data) throws Exception {
    KeyStore keys = KeyStore.getInstance("PKCS12");
    try (InputStream in = Files.newInputStream(data.resolve("tls_server.p12"))) {
      keys.load(in, PASSWORD);
    }
    serverCert = (X509Certificate) keys.getCertificate("server");
    KeyManagerFactory kmf = KeyManagerFactory.getInstance(KeyManagerFactory.getDefaultAlgorithm());
    kmf.init(keys, PASSWORD);
    SSLContext ctx = SSLContext.getInstance("TLSv1.3");
    ctx.init(kmf.getKeyManagers(), null, null);
    KeyStore anchors = KeyStore.getInstance("PKCS12");
    anchors.load(null, null);
    try (InputStream in = Files.newInputStream(data.resolve("tls_ca.der"))) {
      anchors.setCertificateEntry("ca", CertificateFactory.getInstance("X.509").generateCertificate(in));
    }
    trust = TrustManagerFactory.getInstance(TrustManagerFactory.getDefaultAlgorithm());
    trust.init(anchors);
    server = (SSLServerSocket) ctx.getServerSocketFactory().createServerSocket(
        0, 50, InetAddress.getLoopbackAddress());
    Thread t = new Thread(this::serve, "tls-server");
    t.setDaemon(true);
    t.start();
  }

  /** Accepts for ever: the handshake timed on this thread, then one byte that tells it is done. */
  private void serve() {
    try {
      while (true) {
        try (SSLSocket s = (SSLSocket) server.accept()) {
          long cpu0 = THREADS.getCurrentThreadCpuTime();
          s.startHandshake();
          serverCpu.addAndGet(THREADS.getCurrentThreadCpuTime() - cpu0);
          s.getOutputStream().write(1);
          s.getOutputStream().flush();
        }
      }
    } catch (Exception e) {
      if (!server.isClosed()) {
        serverFailure.set(e);
      }
    }
  }

  /** One full handshake; the client's CPU time for it. */
  private long handshake() throws Exception {
    SSLContext ctx = SSLContext.getInstance("TLSv1.3");
    ctx.init(null, trust.getTrustManagers(), null);
    try (SSLSocket c = (SSLSocket) ctx.getSocketFactory().createSocket(
             server.getInetAddress(), server.getLocalPort())) {
      long cpu0 = THREADS.getCurrentThreadCpuTime();
      c.startHandshake();
      long cpu = THREADS.getCurrentThreadCpuTime() - cpu0;
      if (c.getInputStream().read() != 1 || !c.getSession().getProtocol().equals("TLSv1.3")) {
        throw new IllegalStateException("TLS: the server did not finish the handshake");
      }
      return cpu;
    } catch (Exception e) {
      Exception s = serverFailure.get();
      if (s != null) {
        e.addSuppressed(s);
      }
      throw e;
    }
  }

  /** Puts VeilSmith first or takes it out, and checks who verifies the server's signature now. */
  private void mode(boolean first) throws Exception {
    Security.removeProvider(veilSmith.getName());
    if (first) {
      Security.insertProviderAt(veilSmith, 1);
    }
    Signature v = Signature.getInstance(serverCert.getSigAlgName());
    v.initVerify(serverCert.getPublicKey());
    String want = first ? veilSmith.getName() : "SunEC";
    if (!v.getProvider().getName().equals(want)) {
      throw new IllegalStateException("TLS: " + v.getProvider().getName() + " verifies, not " + want);
    }
  }

  /** Handshakes for about nanos in one mode: client CPU, server CPU, count. */
  private long[] slice(boolean first, long nanos) throws Exception {
    mode(first);
    serverCpu.set(0);
    long client = 0;
    long n = 0;
    long end = System.nanoTime() + nanos;
    do {
      client += handshake();
      ++n;
    } while (System.nanoTime() < end);
    return new long[] {client, serverCpu.get(), n};
  }

  static Result run(Path data, int rounds, long roundMillis, long warmupMillis) throws Exception {
    TlsHandshakeBench b = new TlsHandshakeBench(data);
    try {
      b.slice(true, warmupMillis * 500_000L);
      b.slice(false, warmupMillis * 500_000L);
      double[][] r = new double[4][rounds];
      long sliceNanos = roundMillis * 1_000_000L / (2 * SLICES);
      for (int round = 0; round < rounds; ++round) {
        long[][] sum = new long[2][3];
        for (int s = 0; s < 2 * SLICES; ++s) {
          // Orders first-default, default-first, ...: neither mode always runs after the other.
          boolean first = (s % 2 == 0) == (s / 2 % 2 == 0);
          long[] got = b.slice(first, sliceNanos);
          for (int k = 0; k < 3; ++k) {
            sum[first ? 0 : 1][k] += got[k];
          }
        }
        for (int m = 0; m < 2; ++m) {
          r[m][round] = (double) sum[m][0] / sum[m][2];
          r[2 + m][round] = (double) sum[m][1] / sum[m][2];
        }
      }
      System.out.printf("  TLS: client CPU us per handshake %s / %s, server %s / %s"
              + " (VeilSmith first / default)%n",
          Arrays.toString(micros(r[0])), Arrays.toString(micros(r[1])),
          Arrays.toString(micros(r[2])), Arrays.toString(micros(r[3])));
      return new Result(r[0], r[1], r[2], r[3]);
    } finally {
      Security.removeProvider(b.veilSmith.getName());
      b.server.close();
    }
  }

  private static long[] micros(double[] nanos) {
    return Arrays.stream(nanos).mapToLong(n -> Math.round(n / 1e3)).toArray();
  }
}
