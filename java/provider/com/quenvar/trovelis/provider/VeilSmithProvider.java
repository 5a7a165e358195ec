package com.quenvar.trovelis.provider;

import com.quenvar.trovelis.common.veilsmith.NativeLibrary;
import java.nio.file.Path;
import java.security.InvalidParameterException;
import java.security.NoSuchAlgorithmException;
import java.security.Provider;
import java.util.Optional;

/**
 * The JCA provider "VeilSmith": SHA256withECDSA and SHA256withDSA, with DER or IEEE P1363
 * signatures. The natives of libveilsmith_jni sign ECDSA and verify DSA; ECDSA verification and DSA
 * signing go, whole, to the next provider in {@link java.security.Security#getProviders()} that
 * offers the same algorithm (SunEC and SUN in the JDK's list), and fail at init with an {@code
 * InvalidKeyException} that says so when there is none.
 *
 * <p>Each service's {@code SupportedKeyClasses} name only the key of the half the natives serve. A
 * program that inserts this provider first and names no provider therefore has the other half
 * chosen by the JDK's own delayed selection, without this provider being asked:
 *
 * <pre>
 *   Security.insertProviderAt(new VeilSmithProvider(), 1);
 *   Signature signer = Signature.getInstance("SHA256withECDSA");
 *   signer.initSign(ecPrivateKey);    // VeilSmith; initVerify(ecPublicKey) goes on to SunEC
 * </pre>
 *
 * <p>A {@code Signature} that settles on VeilSmith before its key is known ({@code getProvider()}
 * or {@code setParameter} before init, or this provider named) serves the other half too, through
 * the same provider JCA would have chosen.
 *
 * <p>Constructing and installing the provider does not load the native library; the first {@code
 * Signature} or {@link #isAvailable} does. Should the library not load, every service fails with a
 * {@code NoSuchAlgorithmException} that names it, which the JDK's provider selection skips; the
 * first such failure in a VM logs one WARNING through {@link System.Logger} (the logger named after
 * this class) that names the library and the error. A program that must not run without the
 * natives calls {@link #checkAvailable} first.
 */
public final class VeilSmithProvider extends Provider {
  private static final long serialVersionUID = 1L;

  /** The provider's name, as {@code Signature.getInstance} and security properties use it. */
  public static final String NAME = "VeilSmith";

  private static final String VERSION = "0.1.0";
  private static final String INFO =
      "VeilSmith: SHA256withECDSA signing and SHA256withDSA verification through libveilsmith_jni,"
      + " the other halves through the next provider (DER or P1363 signatures)";

  public VeilSmithProvider() {
    super(NAME, VERSION, INFO);
    for (VeilSmithSignature.Mechanism mechanism : VeilSmithSignature.Mechanism.values()) {
      putService(new SignatureService(this, mechanism, false));
      putService(new SignatureService(this, mechanism, true));
    }
  }

  /** Whether the natives linked; the first call of this or a Signature makes the probe. */
  public static boolean isAvailable() {
    return NativeLink.failure() == null;
  }

  /**
   * Returns when the natives linked, so that a program can fail at its start rather than find its
   * signatures made by another provider.
   *
   * @throws UnsatisfiedLinkError naming the library, with the link error as its cause
   */
  public static void checkAvailable() {
    LinkageError failure = NativeLink.failure();
    if (failure != null) {
      UnsatisfiedLinkError e = new UnsatisfiedLinkError(
          NAME + ": the native library " + NativeLink.LIBRARY + " did not load: " + failure);
      e.initCause(failure);
      throw e;
    }
  }

  /** The error that kept the natives from linking, if any. */
  public static Optional<Throwable> loadFailure() {
    return Optional.ofNullable(NativeLink.failure());
  }

  /**
   * The file that libveilsmith_jni.so was loaded from; empty when it did not load or the file is
   * not known.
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
