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
      c.dsa(provider);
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

  /** The JDK's own choice falls on VeilSmith, and SunEC accepts what it signed. */
  private void signs(Provider expected) throws GeneralSecurityException {
    KeyPairGenerator generator = KeyPairGenerator.getInstance("EC");
    generator.initialize(new ECGenParameterSpec("secp256r1"));
    KeyPair ec = generator.generateKeyPair();
    byte[] data = "signed from the module path".getBytes(StandardCharsets.UTF_8);

    Signature signer = Signature.getInstance("SHA256withECDSA");
    signer.initSign(ec.getPrivate());
    signer.update(data);
    byte[] signature = signer.sign();
    check("SHA256withECDSA signs with " + NAME + ", found " + signer.getProvider().getName(),
        signer.getProvider() == expected);

    Signature verifier = Signature.getInstance("SHA256withECDSA", "SunEC");
    verifier.initVerify(ec.getPublic());
    verifier.update(data);
    check("SunEC verifies the signature", verifier.verify(signature));
    data[0] ^= 1;
    verifier.initVerify(ec.getPublic());
    verifier.update(data);
    check("SunEC refuses it over a changed message", !verifier.verify(signature));

    data[0] ^= 1;
    Signature sunEc = Signature.getInstance("SHA256withECDSA", "SunEC");
    sunEc.initSign(ec.getPrivate());
    sunEc.update(data);
    byte[] sunEcs = sunEc.sign();
    Signature ours = Signature.getInstance("SHA256withECDSA");
    ours.initVerify(ec.getPublic());
    ours.update(data);
    check("VeilSmith verifies SunEC's signature, found " + ours.getProvider().getName(),
        ours.getProvider() == expected && ours.verify(sunEcs));
  }

  /** DSA both ways: VeilSmith signs what SUN verifies, and verifies what SUN signs. */
  private void dsa(Provider expected) throws GeneralSecurityException {
    KeyPairGenerator generator = KeyPairGenerator.getInstance("DSA");
    generator.initialize(2048);
    KeyPair dsa = generator.generateKeyPair();
    byte[] data = "DSA from the module path".getBytes(StandardCharsets.UTF_8);
    Signature signer = Signature.getInstance("SHA256withDSA");
    signer.initSign(dsa.getPrivate());
    signer.update(data);
    byte[] signature = signer.sign();
    Signature sun = Signature.getInstance("SHA256withDSA", "SUN");
    sun.initVerify(dsa.getPublic());
    sun.update(data);
    check("SHA256withDSA signs with " + NAME + ", found " + signer.getProvider().getName()
            + ", and SUN verifies it",
        signer.getProvider() == expected && sun.verify(signature));
    sun.initSign(dsa.getPrivate());
    sun.update(data);
    byte[] suns = sun.sign();
    Signature verifier = Signature.getInstance("SHA256withDSA");
    verifier.initVerify(dsa.getPublic());
    verifier.update(data);
    check("VeilSmith verifies SUN's DSA signature, found " + verifier.getProvider().getName(),
        verifier.getProvider() == expected && verifier.verify(suns));
  }

  private void facadeExported() {
    check("the facade's package is exported: VSHex.bin2hex",
        "00ff7e".equals(VSHex.bin2hex(new byte[] {0, (byte) 0xff, 0x7e})));
  }
}
