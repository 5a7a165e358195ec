package com.quenvar.trovelis.provider;

import java.math.BigInteger;
import java.security.AlgorithmParameters;
import java.security.GeneralSecurityException;
import java.security.ProviderException;
import java.security.Security;
import java.security.spec.ECFieldFp;
import java.security.spec.ECGenParameterSpec;
import java.security.spec.ECParameterSpec;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import java.util.stream.Collectors;

/**
 * A curve of the library's list, which the provider learns from the library itself
 * ({@link NativeSignatures#servedCurves}): the library keeps the one list, and the provider keeps
 * only its policy over it. By default the provider serves the curves that JDK 17's SunEC serves,
 * P-256, P-384 and P-521; the security property {@code veilsmith.namedCurves} adds others of the
 * list by name, so that installing the provider never widens what the JDK accepts unless the
 * administrator asks. A curve that {@code jdk.disabled.namedCurves} names is refused whatever the
 * provider serves.
 */
final class NamedCurve {
  /** The security property that adds curves of the library's list to those served. */
  static final String PROPERTY = "veilsmith.namedCurves";

  /** The curves served without the property: JDK 17's SunEC's. */
  private static final List<String> JDK_CURVES = List.of("secp256r1", "secp384r1", "secp521r1");

  private static final String DISABLED_PROPERTY = "jdk.disabled.namedCurves";

  /** The library's curves and those of them the provider serves, both in the library's order. */
  record Policy(List<NamedCurve> library, List<NamedCurve> served) {
    String servedList() {
      return list(served);
    }

    String libraryList() {
      return list(library);
    }

    private static String list(List<NamedCurve> curves) {
      return curves.stream().map(NamedCurve::toString).collect(Collectors.joining(", "));
    }
  }

  private final String standardName;
  private final String nistName;
  private final String oid;
  /** Bytes of r and of s in a P1363 signature. */
  private final int orderLength;
  /** The JDK's parameters of the curve, looked up when first compared. */
  private volatile ECParameterSpec jdkParams;

  private NamedCurve(String standardName, String nistName, String oid, int orderBits) {
    this.standardName = standardName;
    this.nistName = nistName;
    this.oid = oid;
    this.orderLength = (orderBits + 7) / 8;
  }

  int orderLength() {
    return orderLength;
  }

  String oid() {
    return oid;
  }

  @Override
  public String toString() {
    return nistName == null ? standardName : standardName + " (" + nistName + ")";
  }

  /**
   * Reads the library's list and the property, once, when the provider is first used.
   *
   * @throws ProviderException when the library gives no list it can read, or the property names a
   *     curve that is not on it: a setting the provider cannot follow is an error, not a curve
   *     silently left out
   */
  static Policy load() {
    String text = NativeSignatures.servedCurves();
    List<NamedCurve> library = text == null ? null : parseList(text);
    if (library == null || library.isEmpty()) {
      throw new ProviderException("the library gives no list of curves it serves");
    }
    Set<NamedCurve> wanted = new HashSet<>();
    for (String name : JDK_CURVES) {
      NamedCurve curve = named(library, name);
      if (curve != null) {
        wanted.add(curve);
      }
    }
    String asked;
    try {
      asked = Security.getProperty(PROPERTY);
    } catch (SecurityException e) {
      asked = null;
    }
    if (asked != null) {
      for (String name : asked.split(",")) {
        String trimmed = name.trim();
        if (trimmed.isEmpty()) {
          continue;
        }
        NamedCurve curve = named(library, trimmed);
        if (curve == null) {
          throw new ProviderException("the security property " + PROPERTY + " names \"" + trimmed
              + "\", which is not a curve the library serves (it serves "
              + new Policy(library, List.of()).libraryList() + ")");
        }
        wanted.add(curve);
      }
    }
    List<NamedCurve> served = new ArrayList<>();
    for (NamedCurve curve : library) {
      if (wanted.contains(curve)) {
        served.add(curve);
      }
    }
    return new Policy(List.copyOf(library), List.copyOf(served));
  }

  /** The native's lines; null for a line that is not four fields with an order size. */
  private static List<NamedCurve> parseList(String text) {
    List<NamedCurve> curves = new ArrayList<>();
    for (String line : text.split("\n")) {
      String[] fields = line.split(" ");
      if (fields.length != 4) {
        return null;
      }
      int bits;
      try {
        bits = Integer.parseInt(fields[3]);
      } catch (NumberFormatException e) {
        return null;
      }
      curves.add(new NamedCurve(fields[0], fields[1].equals("-") ? null : fields[1], fields[2],
          bits));
    }
    return curves;
  }

  /** The curve of the list that this name, NIST name or OID names, any case; null for none. */
  private static NamedCurve named(List<NamedCurve> curves, String name) {
    for (NamedCurve curve : curves) {
      if (name.equalsIgnoreCase(curve.standardName) || name.equalsIgnoreCase(curve.nistName)
          || name.equals(curve.oid)) {
        return curve;
      }
    }
    return null;
  }

  /** Whether the provider serves this curve. */
  boolean served() {
    return NativeLink.curves().served().contains(this);
  }

  /** The library's curve of that OID, or null when the library does not serve it. */
  static NamedCurve byOid(String oid) {
    for (NamedCurve curve : NativeLink.curves().library()) {
      if (curve.oid.equals(oid)) {
        return curve;
      }
    }
    return null;
  }

  /**
   * The library's curve whose parameters these are, compared by value as SunEC compares a key's
   * parameters with those set on a Signature; null for any other curve.
   */
  static NamedCurve of(ECParameterSpec params) {
    for (NamedCurve curve : NativeLink.curves().library()) {
      if (curve.matches(params)) {
        return curve;
      }
    }
    return null;
  }

  /**
   * Whether the parameters are this curve's: every one of them, the field and the coefficients as
   * well as the order, the cofactor and the generator.
   */
  boolean matches(ECParameterSpec params) {
    ECParameterSpec own = jdkParams();
    return own != null && own.getOrder().equals(params.getOrder())
        && own.getCofactor() == params.getCofactor()
        && own.getGenerator().equals(params.getGenerator())
        && own.getCurve().equals(params.getCurve());
  }

  /**
   * Whether explicit parameters written as ECParameters are this curve's, as OpenSSL names them
   * when it reads them: a prime field, the coefficients a and b (as numbers, whatever their octets'
   * length), the generator as a point in any form OpenSSL reads, the order, and the cofactor where
   * it is given (else OpenSSL works it out). A seed, which does not change the curve, is not
   * compared.
   */
  boolean matches(BigInteger prime, byte[] a, byte[] b, byte[] generator, BigInteger order,
      BigInteger cofactor) {
    ECParameterSpec own = jdkParams();
    if (own == null || !(own.getCurve().getField() instanceof ECFieldFp field)) {
      return false;
    }
    return field.getP().equals(prime) && own.getCurve().getA().equals(new BigInteger(1, a))
        && own.getCurve().getB().equals(new BigInteger(1, b)) && own.getOrder().equals(order)
        && (cofactor == null || BigInteger.valueOf(own.getCofactor()).equals(cofactor))
        && isGenerator(own, generator, (prime.bitLength() + 7) / 8);
  }

  /** The point's octets, in the uncompressed, compressed or hybrid form, are the generator. */
  private static boolean isGenerator(ECParameterSpec own, byte[] point, int length) {
    BigInteger x = own.getGenerator().getAffineX();
    BigInteger y = own.getGenerator().getAffineY();
    if (point.length == 0) {
      return false;
    }
    int form = point[0];
    boolean xMatches = point.length > length
        && x.equals(new BigInteger(1, Arrays.copyOfRange(point, 1, 1 + length)));
    if (point.length == 1 + length && (form == 2 || form == 3)) {
      return xMatches && y.testBit(0) == (form == 3);
    }
    if (point.length == 1 + 2 * length && (form == 4 || form == 6 || form == 7)) {
      return xMatches && y.equals(new BigInteger(1, Arrays.copyOfRange(point, 1 + length,
                                      point.length)))
          && (form == 4 || y.testBit(0) == (form == 7));
    }
    return false;
  }

  /**
   * Whether {@code jdk.disabled.namedCurves} names this curve, by any of its names (the NIST name
   * included) or its OID.
   */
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
    NamedCurve listed = named(NativeLink.curves().library(), name);
    if (listed != null) {
      return listed.oid;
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
