package com.quenvar.trovelis.tool;

import com.quenvar.trovelis.provider.VeilSmithProvider;
import java.security.GeneralSecurityException;
import java.security.KeyFactory;
import java.security.PrivateKey;
import java.security.interfaces.ECPrivateKey;
import java.security.spec.PKCS8EncodedKeySpec;
import java.util.Arrays;
import java.util.Optional;

/**
 * The EC curves that VeilSmith serves, for the help and for the message that refuses a key on any
 * other. The provider's description names them, from the list it and the library enforce; the
 * tool keeps no list of its own.
 */
final class Curves {
  private static final String BEFORE_LIST = " on ";

  private Curves() {}

  /** "secp224r1 (P-224), secp256r1 (P-256), ...", or empty where the description has none. */
  static Optional<String> served() {
    String info = new VeilSmithProvider().getInfo();
    int at = info.lastIndexOf(BEFORE_LIST);
    return at < 0 ? Optional.empty() : Optional.of(info.substring(at + BEFORE_LIST.length()));
  }

  /**
   * The curve of an EC private key that the JDK can read, as the JDK names it, when it is not a
   * served one; null for a served curve, or for anything the JDK cannot read as an EC key (then
   * the curve is not what is wrong, or not known).
   */
  static String unservedCurveOf(byte[] pkcs8) {
    PrivateKey key;
    try {
      key = KeyFactory.getInstance("EC").generatePrivate(new PKCS8EncodedKeySpec(pkcs8));
    } catch (GeneralSecurityException | RuntimeException e) {
      return null;
    }
    if (!(key instanceof ECPrivateKey ec) || ec.getParams() == null) {
      return null;
    }
    // The JDK's text for a named curve starts with its standard name.
    String curve = ec.getParams().toString();
    String name = curve.split("[ \\[(]", 2)[0];
    boolean servedCurve = served()
        .map(list -> Arrays.stream(list.split(", ")).anyMatch(c -> c.split(" ", 2)[0].equals(name)))
        .orElse(false);
    return servedCurve ? null : curve;
  }
}
