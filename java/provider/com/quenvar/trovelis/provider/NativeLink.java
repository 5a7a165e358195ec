package com.quenvar.trovelis.provider;

import com.quenvar.trovelis.common.veilsmith.NativeLibrary;
import com.quenvar.trovelis.common.veilsmith.VSDSAPublicKey;
import com.quenvar.trovelis.common.veilsmith.VSECCPrivateKey;
import java.lang.System.Logger.Level;

/**
 * Whether the facade's natives linked: probed once, when first asked, so that the provider itself
 * constructs and installs without the library.
 */
final class NativeLink {
  static final String LIBRARY = System.mapLibraryName(NativeLibrary.NAME);

  private NativeLink() {}

  /** The first failure to link, or null. */
  static LinkageError failure() {
    return Probe.FAILURE;
  }

  /** Says once per VM that the provider steps aside; the holder's initialisation is the once. */
  static void warnSteppingAside() {
    StepAside.warned();
  }

  private static final class Probe {
    static final LinkageError FAILURE = probe();

    private static LinkageError probe() {
      LinkageError failure = NativeLibrary.loadFailure().orElse(null);
      if (failure != null) {
        return failure;
      }
      try {
        // Both validators answer null with false before any JNI call or log line; calling them
        // binds their natives, which a library of another version may lack.
        VSECCPrivateKey.isValidPKCS8Bytes(null);
        VSDSAPublicKey.isValidX509Bytes(null);
        return null;
      } catch (LinkageError e) {
        return e;
      }
    }
  }

  private static final class StepAside {
    static {
      System.getLogger(VeilSmithProvider.class.getName())
          .log(Level.WARNING,
              VeilSmithProvider.NAME + " steps aside: the native library " + LIBRARY
                  + " did not load (" + Probe.FAILURE + "); Signatures that name no provider"
                  + " come from the providers after it");
    }

    static void warned() {}
  }
}
