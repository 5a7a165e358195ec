package com.quenvar.trovelis.provider;

import java.security.AlgorithmParameters;
import java.security.GeneralSecurityException;
import java.security.Security;
import java.security.spec.ECGenParameterSpec;
import java.security.spec.ECParameterSpec;
import java.util.Arrays;
import java.util.HashSet;
import java.util.Set;
import java.util.stream.Collectors;

/**
 * The curves VeilSmith signs and verifies on: named prime-field curves whose order has at least 224
 * bits, the same list the library enforces. A key on any other curve, or on one that the security
 * property {@code jdk.disabled.namedCurves} names, is refused at init, so that installing the
 * provider never widens what the JDK's own policy refuses.
 */
enum NamedCurve {
  SECP224R1("secp224r1", "P-224", "1.3.132.0.33", 224),
  SECP256R1("secp256r1", "P-256", "1.2.840.10045.3.1.7", 256),
  SECP384R1("secp384r1", "P-384", "1.3.132.0.34", 384),
  SECP521R1("secp521r1", "P-521", "1.3.132.0.35", 521),
  SECP256K1("secp256k1", null, "1.3.132.0.10", 256),
  BRAINPOOLP256R1("brainpoolP256r1", null, "1.3.36.3.3.2.8.1.1.7", 256),
  BRAINPOOLP320R1("brainpoolP320r1", null, "1.3.36.3.3.2.8.1.1.9", 320),
  BRAINPOOLP384R1("brainpoolP384r1", null, "1.3.36.3.3.2.8.1.1.11", 384),
  BRAINPOOLP512R1("brainpoolP512r1", null, "1.3.36.3.3.2.8.1.1.13", 512);

  /** The names as a message lists them. */
  static final String LIST =
      Arrays.stream(values()).map(NamedCurve::toString).collect(Collectors.joining(", "));

  private static final String DISABLED_PROPERTY = "jdk.disabled.namedCurves";

  private final String standardName;
  private final String nistName;
  private final String oid;
  /** Bytes of r and of s in a P1363 signature. */
  private final int orderLength;
  /** The JDK's parameters of the curve, looked up when first compared. */
  private volatile ECParameterSpec jdkParams;

  NamedCurve(String standardName, String nistName, String oid, int orderBits) {
    this.standardName = standardName;
    this.nistName = nistName;
    this.oid = oid;
    this.orderLength = (orderBits + 7) / 8;
  }

  int orderLength() {
    return orderLength;
  }

  @Override
  public String toString() {
    return nistName == null ? standardName : standardName + " (" + nistName + ")";
  }

  /** The curve of that OID, or null when it is not one VeilSmith serves. */
  static NamedCurve byOid(String oid) {
    for (NamedCurve curve : values()) {
      if (curve.oid.equals(oid)) {
        return curve;
      }
    }
    return null;
  }

  /**
   * The served curve whose parameters these are, compared by value as SunEC compares a key's
   * parameters with those set on a Signature; null for any other curve.
   */
  static NamedCurve of(ECParameterSpec params) {
    for (NamedCurve curve : values()) {
      if (curve.matches(params)) {
        return curve;
      }
    }
    return null;
  }

  boolean matches(ECParameterSpec params) {
    ECParameterSpec own = jdkParams();
    return own != null && own.getOrder().equals(params.getOrder())
        && own.getCofactor() == params.getCofactor()
        && own.getGenerator().equals(params.getGenerator())
        && own.getCurve().equals(params.getCurve());
  }

  /** Whether {@code jdk.disabled.namedCurves} names this curve, by any of its names or its OID. */
  boolean disabled() {
    return Disabled.oids().contains(oid);
  }

  /** An OID as a message names it: the JDK's names for it where it knows them. */
  static String describe(String oid) {
    try {
      AlgorithmParameters params = AlgorithmParameters.getInstance("EC");
      params.init(new ECGenParameterSpec(oid));
      return params.toString();
    } catch (GeneralSecurityException | RuntimeException e) {
      return oid;
    }
  }

  /**
   * The JDK's parameters for this curve. SunEC knows every curve on the list, even those it does
   * not sign on; without it (a runtime image without jdk.crypto.ec) none compares equal.
   */
  private ECParameterSpec jdkParams() {
    ECParameterSpec known = jdkParams;
    if (known == null) {
      try {
        AlgorithmParameters params = AlgorithmParameters.getInstance("EC");
        params.init(new ECGenParameterSpec(oid));
        known = params.getParameterSpec(ECParameterSpec.class);
        jdkParams = known;
      } catch (GeneralSecurityException e) {
        return null;
      }
    }
    return known;
  }

  /** The OID of a curve as the property names it, or the text itself for a curve nobody knows. */
  private static String oidOf(String name) {
    for (NamedCurve curve : values()) {
      if (name.equalsIgnoreCase(curve.standardName) || name.equalsIgnoreCase(curve.nistName)
          || name.equals(curve.oid)) {
        return curve.oid;
      }
    }
    try {
      AlgorithmParameters params = AlgorithmParameters.getInstance("EC");
      params.init(new ECGenParameterSpec(name));
      return params.getParameterSpec(ECGenParameterSpec.class).getName();
    } catch (GeneralSecurityException | RuntimeException e) {
      return name;
    }
  }

  /** The property's curves as OIDs, parsed again only when its text changes. */
  private static final class Disabled {
    private record Parsed(String text, Set<String> oids) {}

    private static volatile Parsed last = new Parsed(null, Set.of());

    static Set<String> oids() {
      String text;
      try {
        text = Security.getProperty(DISABLED_PROPERTY);
      } catch (SecurityException e) {
        text = null;
      }
      Parsed parsed = last;
      if (text == null) {
        return Set.of();
      }
      if (!text.equals(parsed.text())) {
        Set<String> oids = new HashSet<>();
        for (String name : text.split(",")) {
          String trimmed = name.trim();
          if (!trimmed.isEmpty()) {
            oids.add(oidOf(trimmed));
          }
        }
        parsed = new Parsed(text, Set.copyOf(oids));
        last = parsed;
      }
      return parsed.oids();
    }
  }
}
