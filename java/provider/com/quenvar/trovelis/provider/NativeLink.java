package com.quenvar.trovelis.provider;

import com.quenvar.trovelis.common.veilsmith.NativeLibrary;
import java.lang.System.Logger.Level;
import java.security.ProviderException;

/**
 * Whether the provider can serve: both JNI libraries loaded, every native it calls bound, the
 * self-tests passed, and the library's list of curves read with the curves the provider is asked to
 * serve on it. Decided once, when first asked, so that the provider constructs and installs
 * without the libraries; the first failure is kept, and told once per VM to the log when a
 * Signature is refused for it (a program that asks is answered instead).
 */
final class NativeLink {
  static final String FACADE_LIBRARY = System.mapLibraryName(NativeLibrary.NAME);
  static final String PROVIDER_LIBRARY = System.mapLibraryName(NativeSignatures.NAME);

  private NativeLink() {}

  /** What keeps the provider from serving, or null. */
  static Throwable failure() {
    return Probe.FAILURE;
  }

  /** The failure in words: the library that did not load, or the self-test that failed. */
  static String reason() {
    return Probe.REASON;
  }

  /**
   * The library's curves and those the provider serves; null when the provider does not serve, so
   * that only code behind a successful check asks.
   */
  static NamedCurve.Policy curves() {
    return Probe.CURVES;
  }

  /** Says once per VM why the provider does not serve; the holder's initialisation is the once. */
  static void warnUnavailable() {
    Warning.told();
  }

  private static final class Warning {
    static {
      System.getLogger(VeilSmithProvider.class.getName())
          .log(Level.WARNING,
              VeilSmithProvider.NAME + " is unavailable: " + Probe.REASON
                  + "; Signatures that name no provider come from the providers after it");
    }

    static void told() {}
  }

  private static final class Probe {
    static final Throwable FAILURE;
    static final String REASON;
    static final NamedCurve.Policy CURVES;

    static {
      Throwable failure = NativeLibrary.loadFailure().orElse(null);
      String reason = failure == null ? null : notLoaded(FACADE_LIBRARY, failure);
      if (failure == null) {
        failure = loadProviderLibrary();
        reason = failure == null ? null : notLoaded(PROVIDER_LIBRARY, failure);
      }
      NamedCurve.Policy curves = null;
      if (failure == null) {
        try {
          failure = SelfTest.run();
          reason = failure == null ? null : failure.getMessage();
          if (failure == null) {
            curves = NamedCurve.load();
          }
        } catch (ProviderException e) {
          failure = e;
          reason = e.getMessage();
        } catch (LinkageError e) {
          failure = e;
          reason = "a native did not link: " + e;
        }
      }
      FAILURE = failure;
      REASON = reason;
      CURVES = curves;
    }

    /** Loads the library for this class's loader, which binds NativeSignatures' natives. */
    private static UnsatisfiedLinkError loadProviderLibrary() {
      try {
        System.loadLibrary(NativeSignatures.NAME);
        return null;
      } catch (UnsatisfiedLinkError e) {
        return e;
      }
    }

    private static String notLoaded(String library, Throwable failure) {
      return "the native library " + library + " did not load: " + failure;
    }
  }
}
