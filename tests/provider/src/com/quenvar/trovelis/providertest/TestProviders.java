package com.quenvar.trovelis.providertest;

import com.quenvar.trovelis.provider.VeilSmithProvider;
import java.security.Provider;
import java.security.Security;
import org.bouncycastle.jce.provider.BouncyCastleProvider;

/** The providers the tests name. */
final class TestProviders {
  /** Not installed: the tests that name it pass the object, so that no order of classes matters. */
  static final Provider VEILSMITH = new VeilSmithProvider();
  /** Not installed either; it signs and verifies on every curve of the list. */
  static final Provider BC = new BouncyCastleProvider();

  private TestProviders() {}

  static Provider jdk(String name) {
    Provider p = Security.getProvider(name);
    if (p == null) {
      throw new IllegalStateException("no provider " + name);
    }
    return p;
  }
}
