package com.quenvar.trovelis.jdktoolstest;

import com.quenvar.trovelis.common.veilsmith.VSHex;
import com.quenvar.trovelis.provider.VeilSmithProvider;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.GeneralSecurityException;
import java.security.KeyPair;
import java.security.KeyPairGenerator;
import java.security.Provider;
import java.security.Security;
import java.security.Signature;
import java.security.spec.ECGenParameterSpec;
import java.util.ArrayList;
import java.util.List;
import java.util.ServiceLoader;
import java.util.stream.Collectors;
import java.util.stream.Stream;

/**
 * The provider as a named module sees it: found by {@code ServiceLoader} or by a security
 * properties file, loaded from the module (not from a class path), available (both JNI libraries
 * loaded from java.library.path, the self-tests passed), chosen by the JDK for both directions of
 * ECDSA and DSA in a way SunEC and SUN accept, and the facade's package readable from another
 * module.
 *
 * <pre>
 *   java --module-path THIS_JAR:veilsmith.jar -m com.quenvar.trovelis.jdktoolstest/...ModulePathCheck
 *       service-loader | configured
 * </pre>
 *
 * Prints one line per check, where the provider's module was found ("module location: URI") and
 * each JNI library's file ("native library: PATH"), then "ModulePathCheck: passed", or exits 1.
 */
public final class ModulePathCheck {
  private static final String NAME = "VeilSmith";
  private static final String MODULE = "com.quenvar.trovelis.veilsmith";

  private final List<String> failed = new ArrayList<>();

  public static void main(String[] args) throws GeneralSecurityException {
    if (args.length != 1 || !List.of("service-loader", "configured").contains(args[0])) {
      System.err.println("usage: ModulePathCheck service-loader|configured");
      System.exit(2);
    }
    ModulePathCheck c = new ModulePathCheck();
    Provider provider = args[0].equals("configured") ? c.configured() : c.fromServiceLoader();
    if (provider != null) {
      c.available();
      c.signs(provider);
    }
    c.facadeExported();
    if (!c.failed.isEmpty()) {
      System.out.println(c.failed.size() + " check(s) failed: " + c.failed);
      System.exit(1);
    }
    System.out.println("ModulePathCheck: passed");
  }

  private void check(String what, boolean ok) {
    System.out.println((ok ? "ok: " : "FAIL: ") + what);
    if (!ok) {
      failed.add(what);
    }
  }

  private Provider fromServiceLoader() {
    Provider found = null;
    for (Provider p : ServiceLoader.load(Provider.class)) {
      if (p.getName().equals(NAME)) {
        found = p;
      }
    }
    check("ServiceLoader finds " + NAME, found != null);
    if (found == null) {
      return null;
    }
    fromModule(found);
    Security.insertProviderAt(found, 1);
    return found;
  }

  private Provider configured() {
    Provider first = Security.getProviders()[0];
    check("the security properties put " + NAME + " first, found " + first.getName(),
        first.getName().equals(NAME));
    if (!first.getName().equals(NAME)) {
      return null;
    }
    fromModule(first);
    return first;
  }

  /** The provider's module is the named one; where the VM found it is printed for the caller. */
  private void fromModule(Provider p) {
    Module module = p.getClass().getModule();
    check("the provider comes from the named module " + MODULE + ", found " + module,
        module.isNamed() && module.getName().equals(MODULE));
    module.getLayer().configuration().findModule(MODULE)
        .flatMap(resolved -> resolved.reference().location())
        .ifPresent(location -> System.out.println("module location: " + location));
  }

  /** Both libraries loaded, each from its file, and the self-tests passed. */
  private void available() {
    check("VeilSmith is available: " + VeilSmithProvider.loadFailure(),
        VeilSmithProvider.isAvailable());
    for (String library : List.of("libveilsmith_jni.so", "libveilsmith_provider_jni.so")) {
      List<String> files;
      try (Stream<String> lines = Files.lines(Path.of("/proc/self/maps"))) {
        files = lines.filter(line -> line.endsWith("/" + library))
                    .map(line -> line.substring(line.indexOf('/')))
                    .distinct()
                    .collect(Collectors.toList());
      } catch (IOException e) {
        files = List.of();
      }
      check(library + " is mapped from one file, found " + files, files.size() == 1);
      files.forEach(file -> System.out.println("native library: " + file));
    }
  }

  /** ECDSA on P-256 and DSA 2048, each both ways, beside the JDK's provider of it. */
  private void signs(Provider expected) throws GeneralSecurityException {
    KeyPairGenerator ec = KeyPairGenerator.getInstance("EC");
    ec.initialize(new ECGenParameterSpec("secp256r1"));
    bothWays("SHA256withECDSA", ec.generateKeyPair(), "SunEC", expected);
    KeyPairGenerator dsa = KeyPairGenerator.getInstance("DSA");
    dsa.initialize(2048);
    bothWays("SHA256withDSA", dsa.generateKeyPair(), "SUN", expected);
  }

  /**
   * With no provider named, the JDK's choice falls on VeilSmith for signing and for verifying; the
   * JDK's own provider accepts what it signed, refuses it over a changed message, and VeilSmith
   * verifies what that provider signed.
   */
  private void bothWays(String algorithm, KeyPair keys, String jdk, Provider expected)
      throws GeneralSecurityException {
    byte[] data = (algorithm + " from the module path").getBytes(StandardCharsets.UTF_8);
    Signature signer = Signature.getInstance(algorithm);
    signer.initSign(keys.getPrivate());
    signer.update(data);
    byte[] signature = signer.sign();
    check(algorithm + " signs with " + NAME + ", found " + signer.getProvider().getName(),
        signer.getProvider() == expected);

    Signature theirs = Signature.getInstance(algorithm, jdk);
    theirs.initVerify(keys.getPublic());
    theirs.update(data);
    check(jdk + " verifies the " + algorithm + " signature", theirs.verify(signature));
    data[0] ^= 1;
    theirs.initVerify(keys.getPublic());
    theirs.update(data);
    check(jdk + " refuses it over a changed message", !theirs.verify(signature));
    data[0] ^= 1;

    theirs.initSign(keys.getPrivate());
    theirs.update(data);
    byte[] theirSignature = theirs.sign();
    Signature verifier = Signature.getInstance(algorithm);
    verifier.initVerify(keys.getPublic());
    verifier.update(data);
    check(NAME + " verifies " + jdk + "'s " + algorithm + " signature, found "
            + verifier.getProvider().getName(),
        verifier.getProvider() == expected && verifier.verify(theirSignature));
  }

  private void facadeExported() {
    check("the facade's package is exported: VSHex.bin2hex",
        "00ff7e".equals(VSHex.bin2hex(new byte[] {0, (byte) 0xff, 0x7e})));
  }
}
