package com.quenvar.trovelis.providertest;

import com.quenvar.trovelis.provider.VeilSmithProvider;
import java.security.Key;
import java.security.KeyPair;
import java.security.NoSuchAlgorithmException;
import java.security.PrivateKey;
import java.security.Provider;
import java.security.PublicKey;
import java.security.Security;
import java.security.Signature;
import java.security.SignatureException;
import java.util.List;
import java.util.ServiceLoader;

/**
 * What a program does with the provider in a VM of its own; prints {@code key=value} lines for
 * {@link ChildVmTest} to check. Any throwable that reaches main is printed as {@code escaped=}.
 *
 * <pre>
 *   installed   the provider comes from security properties only; this class never names it
 *   missing     the provider is unavailable (a library missing, empty, or failing the self-test):
 *               what the provider says of it, and who signs
 *   refused     keys refused at init, DSA signatures that cannot be read, then one call of the
 *               facade's verification native that the library logs; before that,
 *               whether constructing the provider loaded the library
 *   alone       SunEC and SUN removed: VeilSmith serves every direction by itself
 *   streaming   a 2 GiB message through update in 64 KiB pieces, made as it goes, signed and
 *               verified by VeilSmith for each algorithm and format and verified by the JDK's
 *               provider, and the heap and resident memory the VM took
 *   unlinked    the DSA signing native throws a LinkageError for one message: what the caller
 *               gets, and whether the same object signs on
 * </pre>
 */
public final class ProviderChild {
  static final List<String> ALGORITHMS = List.of("SHA256withECDSA", "SHA256withECDSAinP1363Format",
      "SHA256withDSA", "SHA256withDSAinP1363Format");

  private ProviderChild() {}

  public static void main(String[] args) {
    try {
      switch (args[0]) {
        case "installed":
          installed();
          break;
        case "missing":
          missing();
          break;
        case "refused":
          refused();
          break;
        case "alone":
          alone();
          break;
        case "streaming":
          streaming();
          break;
        case "unlinked":
          unlinked();
          break;
        default:
          throw new IllegalArgumentException(args[0]);
      }
    } catch (Throwable t) {
      System.out.println("escaped=" + t);
      t.printStackTrace(System.out);
    }
  }

  private static void installed() throws Exception {
    Provider first = Security.getProviders()[0];
    System.out.println("first=" + first.getName() + " " + first.getClass().getName());
    System.out.println(
        "from=" + first.getClass().getProtectionDomain().getCodeSource().getLocation().getPath());
    for (Provider p : ServiceLoader.load(Provider.class)) {
      System.out.println("service=" + p.getName());
    }
    servedBy();
  }

  private static void missing() throws Exception {
    Provider provider = new VeilSmithProvider();
    System.out.println("constructed=" + provider.getName());
    System.out.println("inserted=" + Security.insertProviderAt(provider, 1));
    System.out.println("available=" + VeilSmithProvider.isAvailable());
    System.out.println("failure=" + VeilSmithProvider.loadFailure().orElse(null));
    System.out.println("file=" + VeilSmithProvider.nativeLibraryFile());
    try {
      VeilSmithProvider.checkAvailable();
      System.out.println("check=returned");
    } catch (UnsatisfiedLinkError e) {
      System.out.println("check=" + e.getMessage() + " | cause " + e.getCause());
    }
    for (String algorithm : ALGORITHMS) {
      System.out.println("named." + algorithm + "="
          + outcome(() -> { Signature.getInstance(algorithm, "VeilSmith"); }));
      System.out.println("object." + algorithm + "="
          + outcome(() -> { Signature.getInstance(algorithm, provider); }));
    }
    servedBy();
  }

  private static void refused() throws Exception {
    Provider provider = new VeilSmithProvider();
    Security.insertProviderAt(provider, 1);
    System.out.println("mappedBeforeAsked=" + mapsName("libveilsmith_jni.so") + " "
        + mapsName("libveilsmith_provider_jni.so"));
    System.out.println("available=" + VeilSmithProvider.isAvailable());
    System.out.println("file=" + VeilSmithProvider.nativeLibraryFile().orElse(null));
    System.out.println("mappedAfterAsked=" + mapsName("libveilsmith_jni.so") + " "
        + mapsName("libveilsmith_provider_jni.so"));
    byte[] ecPkcs8 = Keys.EC_P256.getPrivate().getEncoded();
    byte[] ecX509 = Keys.EC_P256.getPublic().getEncoded();
    // Each direction of each algorithm: keys of other algorithms, without an encoding, bytes no
    // key, curves off the list, and bytes that only the library itself refuses.
    List<Key> forEcdsa = List.of(Keys.RSA.getPublic(), Keys.DSA_2048.getPrivate(),
        Keys.opaque(Keys.EC_P256), new Keys.FakePrivate("EC", "PKCS#8", Keys.GARBAGE),
        new Keys.FakePrivate("EC", "PKCS#8", new byte[0]),
        new Keys.FakePrivate("EC", "RAW", ecPkcs8), Keys.ec("secp192r1").getPrivate(),
        Keys.ec("secp192r1").getPublic(), Keys.EXPLICIT_P192.getPublic(),
        new Keys.FakePublic("EC", "X.509", Keys.flip(ecX509, ecX509.length - 1)));
    List<Key> forDsa = List.of(Keys.RSA.getPrivate(), Keys.EC_P256.getPublic(),
        new Keys.FakePublic("DSA", "X.509", Keys.GARBAGE),
        new Keys.FakePublic("DSA", "X.509", ecX509), Keys.EC_P256.getPrivate(),
        new Keys.FakePrivate("DSA", "PKCS#8", ecPkcs8));
    int refused = 0;
    for (String algorithm : ALGORITHMS) {
      for (Key key : algorithm.contains("ECDSA") ? forEcdsa : forDsa) {
        Signature signature = Signature.getInstance(algorithm, provider);
        try {
          if (key instanceof PrivateKey privateKey) {
            signature.initSign(privateKey);
          } else {
            signature.initVerify((PublicKey) key);
          }
          System.out.println("accepted=" + algorithm + " " + key);
        } catch (java.security.InvalidKeyException e) {
          ++refused;
        }
      }
    }
    System.out.println("refused=" + refused);
    // DSA signatures that cannot be read, and one well-formed that cannot hold, through the
    // provider: each is answered without a line.
    Signature verifier = Signature.getInstance("SHA256withDSA", provider);
    verifier.initVerify(Keys.DSA_2048.getPublic());
    StringBuilder answers = new StringBuilder();
    for (byte[] unreadable : new byte[][] {Keys.GARBAGE, new byte[0],
             java.util.HexFormat.of().parseHex("30060201ff020101"),
             java.util.HexFormat.of().parseHex("3006020101020101")}) {
      verifier.update(new byte[] {1});
      try {
        answers.append(verifier.verify(unreadable) ? " true" : " false");
      } catch (SignatureException e) {
        answers.append(" SignatureException");
      }
    }
    System.out.println("control=" + answers.toString().trim());
    // One call that the library does log, straight to the facade's native, so that the parent
    // knows it would see a line.
    boolean[] holds = {false};
    com.quenvar.trovelis.common.veilsmith.VSDSA.dsaVerifyNative(
        new byte[] {1}, Keys.GARBAGE, Keys.DSA_2048.getPublic().getEncoded(), holds);
  }

  private static void alone() throws Exception {
    // The keys come first, while the JDK's providers that make them are there.
    KeyPair[] pairs = {Keys.EC_P256, Keys.DSA_2048};
    Provider provider = new VeilSmithProvider();
    Security.insertProviderAt(provider, 1);
    Security.removeProvider("SunEC");
    Security.removeProvider("SUN");
    System.out.println("providers=" + java.util.Arrays.toString(Security.getProviders()));
    servedBy(pairs);
  }

  static final long STREAM_BYTES = 2L << 30;
  static final int PIECE = 64 << 10;

  /**
   * Feeds the stream to the object piece by piece: the same bytes for every object, made as they
   * go (a pattern with the piece's number in its first eight bytes), and with the last byte changed
   * when asked.
   */
  private static Signature feed(Signature signature, boolean changed) throws Exception {
    byte[] piece = new byte[PIECE];
    for (int i = 0; i < PIECE; i++) {
      piece[i] = (byte) (i * 31 + 7);
    }
    long pieces = STREAM_BYTES / PIECE;
    for (long n = 0; n < pieces; n++) {
      for (int i = 0; i < 8; i++) {
        piece[i] = (byte) (n >>> (8 * i));
      }
      if (changed && n == pieces - 1) {
        piece[PIECE - 1] ^= 1;
      }
      signature.update(piece, 0, PIECE);
    }
    return signature;
  }

  private static void streaming() throws Exception {
    KeyPair[] pairs = {Keys.EC_P256, Keys.DSA_2048};
    Provider veilsmith = new VeilSmithProvider();
    List<String> names = new java.util.ArrayList<>();
    List<java.util.concurrent.Callable<Signature>> streams = new java.util.ArrayList<>();
    for (String algorithm : ALGORITHMS) {
      boolean ec = algorithm.contains("ECDSA");
      KeyPair pair = ec ? pairs[0] : pairs[1];
      Signature signer = Signature.getInstance(algorithm, veilsmith);
      signer.initSign(pair.getPrivate());
      Signature verifier = Signature.getInstance(algorithm, veilsmith);
      verifier.initVerify(pair.getPublic());
      Signature jdk = Signature.getInstance(algorithm, Security.getProvider(ec ? "SunEC" : "SUN"));
      jdk.initVerify(pair.getPublic());
      Signature changed = Signature.getInstance(algorithm, veilsmith);
      changed.initVerify(pair.getPublic());
      names.addAll(List.of(algorithm + ".sign", algorithm + ".veilsmith", algorithm + ".jdk",
          algorithm + ".changed"));
      streams.add(() -> feed(signer, false));
      streams.add(() -> feed(verifier, false));
      streams.add(() -> feed(jdk, false));
      streams.add(() -> feed(changed, true));
    }
    java.util.concurrent.ExecutorService pool =
        java.util.concurrent.Executors.newFixedThreadPool(streams.size());
    List<java.util.concurrent.Future<Signature>> fed;
    try {
      fed = pool.invokeAll(streams);
    } finally {
      pool.shutdown();
    }
    for (int i = 0; i < fed.size(); i += 4) {
      String algorithm = names.get(i).substring(0, names.get(i).indexOf('.'));
      byte[] sig = fed.get(i).get().sign();
      for (int k = 1; k < 4; k++) {
        System.out.println(names.get(i + k) + "=" + fed.get(i + k).get().verify(sig));
      }
      System.out.println(algorithm + ".signedBy=" + fed.get(i).get().getProvider().getName());
    }
    System.out.println("bytes=" + STREAM_BYTES);
    System.out.println("maxHeap=" + Runtime.getRuntime().maxMemory());
    for (String line : java.nio.file.Files.readAllLines(java.nio.file.Path.of("/proc/self/status"))) {
      if (line.startsWith("VmHWM:")) {
        System.out.println("vmHWM=" + line.substring(6).trim());
      }
    }
  }

  private static void unlinked() throws Exception {
    Provider provider = new VeilSmithProvider();
    Security.insertProviderAt(provider, 1);
    System.out.println("available=" + VeilSmithProvider.isAvailable());
    // The message whose digest the stub's signing native throws for.
    byte[] unlinked = "sign me unlinked".getBytes(java.nio.charset.StandardCharsets.US_ASCII);
    byte[] data = {4, 5, 6};
    for (String algorithm : List.of("SHA256withDSA", "SHA256withDSAinP1363Format")) {
      Signature signer = Signature.getInstance(algorithm, provider);
      signer.initSign(Keys.DSA_2048.getPrivate());
      signer.update(unlinked);
      String outcome;
      try {
        signer.sign();
        outcome = "signed";
      } catch (java.security.ProviderException e) {
        outcome = "ProviderException: " + e.getMessage() + " | cause " + e.getCause();
      }
      System.out.println("unlinked." + algorithm + "=" + outcome);
      signer.update(data);
      byte[] sig = signer.sign();
      Signature verifier = Signature.getInstance(algorithm, "SUN");
      verifier.initVerify(Keys.DSA_2048.getPublic());
      verifier.update(data);
      System.out.println("after." + algorithm + "=" + verifier.verify(sig));
    }
  }

  /** Whether this process has a file of that name mapped. */
  private static boolean mapsName(String fileName) throws java.io.IOException {
    return java.nio.file.Files.readAllLines(java.nio.file.Path.of("/proc/self/maps"))
        .stream()
        .anyMatch(line -> line.endsWith("/" + fileName));
  }

  private static void servedBy() throws Exception {
    servedBy(new KeyPair[] {Keys.EC_P256, Keys.DSA_2048});
  }

  /** With no provider named, who serves each direction of each algorithm, and whether it works. */
  private static void servedBy(KeyPair[] pairs) throws Exception {
    for (String algorithm : ALGORITHMS) {
      boolean ec = algorithm.contains("ECDSA");
      KeyPair pair = ec ? pairs[0] : pairs[1];
      byte[] data = {4, 5, 6};
      Signature signer = Signature.getInstance(algorithm);
      signer.initSign(pair.getPrivate());
      signer.update(data);
      byte[] sig = signer.sign();
      Signature verifier = Signature.getInstance(algorithm);
      verifier.initVerify(pair.getPublic());
      verifier.update(data);
      System.out.println("sign." + algorithm + "=" + signer.getProvider().getName());
      System.out.println("verify." + algorithm + "=" + verifier.getProvider().getName() + " "
          + verifier.verify(sig));
    }
  }

  private interface Step {
    void run() throws Exception;
  }

  /** "ok", or the exception's class, message and cause. */
  private static String outcome(Step step) {
    try {
      step.run();
      return "ok";
    } catch (NoSuchAlgorithmException e) {
      return "NoSuchAlgorithmException: " + e.getMessage() + " | cause " + e.getCause();
    } catch (java.security.InvalidKeyException e) {
      return "InvalidKeyException: " + e.getMessage();
    } catch (java.security.InvalidAlgorithmParameterException e) {
      return "InvalidAlgorithmParameterException: " + e.getMessage();
    } catch (Exception e) {
      return "other " + e;
    }
  }
}
