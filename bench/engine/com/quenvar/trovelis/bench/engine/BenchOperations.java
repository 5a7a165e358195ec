package com.quenvar.trovelis.bench.engine;

import com.quenvar.trovelis.tool.bench.Operations;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.KeyFactory;
import java.security.KeyPair;
import java.security.Provider;
import java.security.spec.PKCS8EncodedKeySpec;
import java.security.spec.X509EncodedKeySpec;

/** The tool's operations, on the DSA key that the C++ benchmark uses too when one is given. */
public final class BenchOperations extends Operations {
  private final KeyPair dsa;

  /**
   * dsaKeys, if not null, is a folder with dsa2048_256_pkcs8.der and dsa2048_256_spki.der: the key
   * the C++ benchmark uses too.
   */
  public BenchOperations(Provider veilSmith, Path dsaKeys) throws Exception {
    super(veilSmith);
    if (dsaKeys == null) {
      dsa = null;
      return;
    }
    KeyFactory kf = KeyFactory.getInstance("DSA", "SUN");
    dsa = new KeyPair(kf.generatePublic(new X509EncodedKeySpec(
                          Files.readAllBytes(dsaKeys.resolve("dsa2048_256_spki.der")))),
        kf.generatePrivate(new PKCS8EncodedKeySpec(
            Files.readAllBytes(dsaKeys.resolve("dsa2048_256_pkcs8.der")))));
  }

  @Override
  public KeyPair key(String name) throws Exception {
    return dsa != null && name.equals(DSA) ? dsa : super.key(name);
  }
}
