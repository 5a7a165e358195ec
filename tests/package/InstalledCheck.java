package com.quenvar.trovelis.packagetest;

import com.quenvar.trovelis.common.veilsmith.VSDSA;
import com.quenvar.trovelis.common.veilsmith.VSECC;
import com.quenvar.trovelis.provider.VeilSmithProvider;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.GeneralSecurityException;
import java.security.KeyPair;
import java.security.KeyPairGenerator;
import java.security.PrivateKey;
import java.security.PublicKey;
import java.security.Security;
import java.security.Signature;
import java.security.spec.ECGenParameterSpec;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeSet;

/**
 * What a program gets from the installed package with nothing but the installed jar on its class
 * path: the natives sign and verify through the facade, they are loaded from the installed tree
 * (never from a build tree): the JNI library from LIB_DIR/jni, the libraries it needs from the
 * package's own LIB_DIR/veilsmith; and the JCA provider serves {@code Signature} when inserted in
 * code or named in a security properties file.
 *
 * <pre>
 *   java -cp veilsmith.jar:THIS_JAR InstalledCheck LIB_DIR [--provider-configured]
 * </pre>
 *
 * Prints one line per check and exits 1 when any failed.
 */
public final class InstalledCheck {
  private static final String PROVIDER_NAME = "VeilSmith";
  /** Each of our shared objects and the folder under LIB_DIR that it must come from. */
  private static final Map<String, String> LIBRARIES = Map.of("libveilsmith_jni.so", "jni",
      "libveilsmith_provider_jni.so", "jni", "libveilsmith.so", "veilsmith", "libklog_host.so",
      "veilsmith");

  private final List<String> failed = new ArrayList<>();
  private final byte[] data = "signed by the installed package".getBytes(StandardCharsets.UTF_8);
  private final KeyPair ec;
  private final KeyPair dsa;

  private InstalledCheck() throws GeneralSecurityException {
    KeyPairGenerator ecGen = KeyPairGenerator.getInstance("EC");
    ecGen.initialize(new ECGenParameterSpec("secp256r1"));
    ec = ecGen.generateKeyPair();
    KeyPairGenerator dsaGen = KeyPairGenerator.getInstance("DSA");
    dsaGen.initialize(2048);
    dsa = dsaGen.generateKeyPair();
  }

  public static void main(String[] args) throws Exception {
    if (args.length < 1) {
      System.err.println("usage: InstalledCheck LIB_DIR [--provider-configured]");
      System.exit(2);
    }
    boolean configured = args.length > 1 && args[1].equals("--provider-configured");
    InstalledCheck c = new InstalledCheck();
    if (!configured) {
      c.facade();
    }
    c.provider(configured);
    if (!configured) {
      // After the provider's first use, which loads its own library.
      c.loadedFrom(Path.of(args[0]));
    }
    if (!c.failed.isEmpty()) {
      System.out.println(c.failed.size() + " check(s) failed: " + c.failed);
      System.exit(1);
    }
    System.out.println("all checks passed");
  }

  private void check(String what, boolean ok) {
    System.out.println((ok ? "ok: " : "FAIL: ") + what);
    if (!ok) {
      failed.add(what);
    }
  }

  private void facade() throws GeneralSecurityException {
    byte[] ecSignature = VSECC.ecdsaSignNative(data, ec.getPrivate().getEncoded());
    check("facade: the natives' ECDSA signature verifies with the JDK",
        ecSignature != null
            && jdkVerifies("SHA256withECDSA", "SunEC", ec.getPublic(), data, ecSignature));

    byte[] dsaSignature = jdkSigns("SHA256withDSA", dsa.getPrivate());
    byte[] x509 = dsa.getPublic().getEncoded();
    boolean[] rst = {false};
    boolean done = VSDSA.dsaVerifyNative(data, dsaSignature, x509, rst);
    check("facade: the natives verify the JDK's DSA signature", done && rst[0]);
    byte[] changed = data.clone();
    changed[0] ^= 1;
    rst[0] = true;
    done = VSDSA.dsaVerifyNative(changed, dsaSignature, x509, rst);
    check("facade: the natives refuse it over a changed message", done && !rst[0]);
  }

  /** Every one of our shared objects in this process comes from its folder under {@code libDir}. */
  private void loadedFrom(Path libDir) throws java.io.IOException {
    Set<Path> mapped = new TreeSet<>();
    for (String line : Files.readAllLines(Path.of("/proc/self/maps"))) {
      int slash = line.indexOf('/');
      if (slash >= 0) {
        mapped.add(Path.of(line.substring(slash)));
      }
    }
    Set<String> seen = new TreeSet<>();
    for (Path file : mapped) {
      String name = String.valueOf(file.getFileName());
      if (LIBRARIES.containsKey(name)) {
        Path folder = libDir.resolve(LIBRARIES.get(name));
        check("loaded from " + folder + ": " + file, file.getParent().equals(folder));
        seen.add(name);
      }
    }
    check("all of " + LIBRARIES.keySet() + " loaded, found " + seen,
        seen.equals(new TreeSet<>(LIBRARIES.keySet())));
  }

  private void provider(boolean configured) throws GeneralSecurityException {
    if (configured) {
      check("the security properties put " + PROVIDER_NAME + " first",
          Security.getProviders()[0].getName().equals(PROVIDER_NAME));
    } else {
      Security.insertProviderAt(new VeilSmithProvider(), 1);
    }
    // No provider named: the JDK's own choice must fall on the one inserted first.
    Signature signer = Signature.getInstance("SHA256withECDSA");
    signer.initSign(ec.getPrivate());
    signer.update(data);
    byte[] ecSignature = signer.sign();
    check("provider: serves ECDSA signing, chosen by the JDK",
        signer.getProvider().getName().equals(PROVIDER_NAME));
    check("provider: its ECDSA signature verifies with the JDK",
        jdkVerifies("SHA256withECDSA", "SunEC", ec.getPublic(), data, ecSignature));

    Signature verifier = Signature.getInstance("SHA256withDSA", PROVIDER_NAME);
    verifier.initVerify(dsa.getPublic());
    verifier.update(data);
    check("provider: verifies the JDK's DSA signature",
        verifier.verify(jdkSigns("SHA256withDSA", dsa.getPrivate())));

    // The other direction of each, from the provider library, again chosen by the JDK.
    Signature ecVerifier = Signature.getInstance("SHA256withECDSA");
    ecVerifier.initVerify(ec.getPublic());
    ecVerifier.update(data);
    check("provider: verifies its ECDSA signature, chosen by the JDK",
        ecVerifier.verify(ecSignature) && ecVerifier.getProvider().getName().equals(PROVIDER_NAME));
    Signature dsaSigner = Signature.getInstance("SHA256withDSA");
    dsaSigner.initSign(dsa.getPrivate());
    dsaSigner.update(data);
    byte[] dsaSignature = dsaSigner.sign();
    check("provider: serves DSA signing, chosen by the JDK",
        dsaSigner.getProvider().getName().equals(PROVIDER_NAME));
    check("provider: its DSA signature verifies with the JDK",
        jdkVerifies("SHA256withDSA", "SUN", dsa.getPublic(), data, dsaSignature));
  }

  private byte[] jdkSigns(String algorithm, PrivateKey key) throws GeneralSecurityException {
    Signature s = Signature.getInstance(algorithm, "SUN");
    s.initSign(key);
    s.update(data);
    return s.sign();
  }

  private static boolean jdkVerifies(String algorithm, String provider, PublicKey key, byte[] data,
      byte[] signature) throws GeneralSecurityException {
    Signature s = Signature.getInstance(algorithm, provider);
    s.initVerify(key);
    s.update(data);
    return s.verify(signature);
  }
}
