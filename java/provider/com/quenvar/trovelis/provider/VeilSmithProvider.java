package com.quenvar.trovelis.provider;

import com.quenvar.trovelis.common.veilsmith.NativeLibrary;
import java.nio.file.Path;
import java.security.InvalidParameterException;
import java.security.NoSuchAlgorithmException;
import java.security.Provider;
import java.util.List;
import java.util.Optional;

/**
 * The JCA provider "VeilSmith": SHA256withECDSA and SHA256withDSA, with DER or IEEE P1363
 * signatures, signing and verifying in the natives of libveilsmith_jni and
 * libveilsmith_provider_jni (on OpenSSL), both directions in this provider.
 *
 * <p>ECDSA keys must be on a named curve that the provider serves: by default P-256, P-384 and
 * P-521, the curves that JDK 17's SunEC serves, so that installing the provider does not widen
 * what the JDK accepts. The security property {@code veilsmith.namedCurves} adds others of the
 * library's list, by standard name, NIST name or OID, separated by commas (for example {@code
 * secp256k1, brainpoolP256r1, P-224}); {@link #libraryCurves} gives the list. The property is read
 * once, when the provider is first used; a name the library does not serve makes the provider
 * unavailable, with that reason. A curve that the security property {@code
 * jdk.disabled.namedCurves} names, by any of its names or its OID, is refused whatever the
 * provider serves, and so are explicit curve parameters unless they equal a served curve in every
 * field. A key the provider cannot take (another curve, no encoding, a key of another algorithm)
 * is refused at init with an {@code InvalidKeyException} that says why, so that JCA's delayed
 * provider selection moves on to the next provider:
 *
 * <pre>
 *   Security.insertProviderAt(new VeilSmithProvider(), 1);
 *   Signature signer = Signature.getInstance("SHA256withECDSA");
 *   signer.initSign(p256Key);     // VeilSmith; a key on secp192r1 goes on to SunEC
 * </pre>
 *
 * <p>Every nonce comes from the library's own random source: a {@code SecureRandom} given to
 * {@code Signature.initSign(key, random)} is not used, so a seeded or weak one changes nothing.
 *
 * <p>Constructing and installing the provider loads nothing; the first {@code Signature} or
 * {@link #isAvailable} loads both libraries, binds every native the provider calls and runs the
 * self-tests (a known-answer DSA verification, pairwise sign-then-verify for ECDSA and DSA). If any
 * of that fails, the provider is unavailable for the life of the VM: every service fails with a
 * {@code NoSuchAlgorithmException} that gives the reason, which the JDK's provider selection skips,
 * and the first such refusal in a VM logs one WARNING of the {@link System.Logger} named after this
 * class that says why. A program that must not run without the natives calls {@link
 * #checkAvailable} first.
 */
public final class VeilSmithProvider extends Provider {
  private static final long serialVersionUID = 1L;

  /** The provider's name, as {@code Signature.getInstance} and security properties use it. */
  public static final String NAME = "VeilSmith";

  private static final String VERSION = "0.1.0";
  private static final String INFO = "VeilSmith: SHA256withECDSA and SHA256withDSA (DER or P1363)"
      + " through libveilsmith_jni and libveilsmith_provider_jni";

  public VeilSmithProvider() {
    super(NAME, VERSION, INFO);
    Sha256.take();
    for (VeilSmithSignature.Mechanism mechanism : VeilSmithSignature.Mechanism.values()) {
      putService(new SignatureService(this, mechanism, false));
      putService(new SignatureService(this, mechanism, true));
    }
  }

  /**
   * The description; once the provider serves, it ends with the library's curves, which the
   * facade's natives take (of which the provider serves those that {@link #servedCurves} lists).
   * Asking for it is a first use.
   */
  @Override
  public String getInfo() {
    return isAvailable() ? INFO + "; the library takes EC keys on "
            + NativeLink.curves().libraryList()
                         : INFO;
  }

  /**
   * The curves the library serves, as "secp224r1 (P-224)" or "secp256k1", in its order; empty
   * when the provider is unavailable.
   */
  public static List<String> libraryCurves() {
    return isAvailable() ? names(NativeLink.curves().library()) : List.of();
  }

  /**
   * The curves the provider serves in this VM: P-256, P-384, P-521 and those that {@code
   * veilsmith.namedCurves} adds, named as {@link #libraryCurves} names them; empty when the
   * provider is unavailable. A curve that {@code jdk.disabled.namedCurves} names is still refused.
   */
  public static List<String> servedCurves() {
    return isAvailable() ? names(NativeLink.curves().served()) : List.of();
  }

  private static List<String> names(List<NamedCurve> curves) {
    return curves.stream().map(NamedCurve::toString).toList();
  }

  /** Whether the provider serves; the first call of this or a Signature decides it. */
  public static boolean isAvailable() {
    return NativeLink.failure() == null;
  }

  /**
   * Returns when the provider serves, so that a program can fail at its start rather than find its
   * signatures made by another provider.
   *
   * @throws UnsatisfiedLinkError that gives the reason, with what failed as its cause
   */
  public static void checkAvailable() {
    Throwable failure = NativeLink.failure();
    if (failure != null) {
      UnsatisfiedLinkError e = new UnsatisfiedLinkError(NAME + ": " + NativeLink.reason());
      e.initCause(failure);
      throw e;
    }
  }

  /**
   * What keeps the provider from serving: the link error of a library, or the {@code
   * ProviderException} of the self-test that failed or of a {@code veilsmith.namedCurves} that
   * names a curve the library does not serve.
   */
  public static Optional<Throwable> loadFailure() {
    return Optional.ofNullable(NativeLink.failure());
  }

  /**
   * The file that libveilsmith_jni.so was loaded from; empty when the provider is unavailable or
   * the file is not known.
   */
  public static Optional<Path> nativeLibraryFile() {
    return isAvailable() ? NativeLibrary.file() : Optional.empty();
  }

  /** A service that makes its Signature through {@link VeilSmithSignature#newSpi}. */
  private static final class SignatureService extends Provider.Service {
    private final VeilSmithSignature.Mechanism mechanism;
    private final boolean p1363;

    SignatureService(Provider provider, VeilSmithSignature.Mechanism mechanism, boolean p1363) {
      super(provider, "Signature", mechanism.algorithm(p1363), VeilSmithSignature.class.getName(),
          mechanism.aliases(p1363), mechanism.attributes());
      this.mechanism = mechanism;
      this.p1363 = p1363;
    }

    @Override
    public Object newInstance(Object constructorParameter) throws NoSuchAlgorithmException {
      if (constructorParameter != null) {
        throw new InvalidParameterException("constructorParameter not used with Signature engines");
      }
      return VeilSmithSignature.newSpi(mechanism, p1363);
    }
  }
}
