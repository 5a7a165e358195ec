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
 *   missing     the native library cannot be found: what the provider says of it, and who signs
 *   refused     keys refused at init, then one verification that the library logs; before that,
 *               whether constructing the provider loaded the library
 *   alone       SunEC and SUN removed: nobody to hand the other halves to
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
    System.out.println("mappedBeforeAsked=" + mapsName("libveilsmith_jni.so"));
    System.out.println("available=" + VeilSmithProvider.isAvailable());
    System.out.println("file=" + VeilSmithProvider.nativeLibraryFile().orElse(null));
    byte[] ecPkcs8 = Keys.EC_P256.getPrivate().getEncoded();
    // The first of each list is for the half handed over, which no provider after VeilSmith takes.
    List<Key> forEcdsa = List.of(Keys.RSA.getPublic(), Keys.DSA_2048.getPrivate(),
        Keys.opaque(Keys.EC_P256), new Keys.FakePrivate("EC", "PKCS#8", Keys.GARBAGE),
        new Keys.FakePrivate("EC", "PKCS#8", new byte[0]),
        new Keys.FakePrivate("EC", "RAW", ecPkcs8));
    List<Key> forDsa = List.of(Keys.RSA.getPrivate(), Keys.EC_P256.getPublic(),
        new Keys.FakePublic("DSA", "X.509", Keys.GARBAGE),
        new Keys.FakePublic("DSA", "X.509", Keys.EC_P256.getPublic().getEncoded()));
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
    // One call that the library does log, so that the parent knows it would see a line.
    Signature verifier = Signature.getInstance("SHA256withDSA", provider);
    verifier.initVerify(Keys.DSA_2048.getPublic());
    verifier.update(new byte[] {1});
    try {
      verifier.verify(Keys.GARBAGE);
      System.out.println("control=no exception");
    } catch (SignatureException e) {
      System.out.println("control=SignatureException");
    }
  }

  private static void alone() throws Exception {
    // The keys and the JDK's signatures come first, while the JDK's providers are there.
    byte[] data = {7, 8, 9};
    byte[] dsaSig =
        Keys.sign("SHA256withDSA", Security.getProvider("SUN"), Keys.DSA_2048.getPrivate(), data);
    Provider provider = new VeilSmithProvider();
    Security.insertProviderAt(provider, 1);
    Security.removeProvider("SunEC");
    Security.removeProvider("SUN");
    for (String algorithm : ALGORITHMS) {
      boolean ec = algorithm.contains("ECDSA");
      KeyPair pair = ec ? Keys.EC_P256 : Keys.DSA_2048;
      Signature signature = Signature.getInstance(algorithm, provider);
      System.out.println("handover." + algorithm + "=" + outcome(() -> {
        if (ec) {
          signature.initVerify(pair.getPublic());
        } else {
          signature.initSign(pair.getPrivate());
        }
      }));
      System.out.println("parameters." + algorithm + "=" + outcome(() -> {
        Signature.getInstance(algorithm, provider)
            .setParameter(new java.security.spec.ECGenParameterSpec("secp256r1"));
      }));
      // The library's half does not need them.
      if (ec) {
        signature.initSign(pair.getPrivate());
        signature.update(data);
        System.out.println("own." + algorithm + "=" + signature.sign().length);
      } else if (!algorithm.endsWith("P1363Format")) {
        signature.initVerify(pair.getPublic());
        signature.update(data);
        System.out.println("own." + algorithm + "=" + signature.verify(dsaSig));
      }
    }
  }

  /** Whether this process has a file of that name mapped. */
  private static boolean mapsName(String fileName) throws java.io.IOException {
    return java.nio.file.Files.readAllLines(java.nio.file.Path.of("/proc/self/maps"))
        .stream()
        .anyMatch(line -> line.endsWith("/" + fileName));
  }

  /** With no provider named, who serves each half of each algorithm, and whether it works. */
  private static void servedBy() throws Exception {
    for (String algorithm : ALGORITHMS) {
      boolean ec = algorithm.contains("ECDSA");
      KeyPair pair = ec ? Keys.EC_P256 : Keys.DSA_2048;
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
