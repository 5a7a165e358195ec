package com.quenvar.trovelis.provider;

import java.math.BigInteger;
import java.security.AlgorithmParameters;
import java.security.GeneralSecurityException;
import java.security.InvalidAlgorithmParameterException;
import java.security.InvalidKeyException;
import java.security.InvalidParameterException;
import java.security.Key;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.security.PrivateKey;
import java.security.ProviderException;
import java.security.PublicKey;
import java.security.SecureRandom;
import java.security.SignatureException;
import java.security.SignatureSpi;
import java.security.interfaces.DSAPrivateKey;
import java.security.interfaces.DSAPublicKey;
import java.security.interfaces.ECPrivateKey;
import java.security.interfaces.ECPublicKey;
import java.security.spec.AlgorithmParameterSpec;
import java.security.spec.ECParameterSpec;
import java.util.Arrays;
import java.util.List;
import java.util.Map;

/**
 * One Signature object of the VeilSmith provider for one algorithm name: SHA256withECDSA or
 * SHA256withDSA, with DER signatures or IEEE P1363 ones (r then s, each as long as the group order:
 * the curve order for ECDSA, the subgroup order q for DSA). Both directions go to the natives.
 *
 * <p>{@code update} feeds the message into SHA-256 as it comes (the JDK's own MessageDigest), and
 * sign or verify hands the natives the 32-byte digest alone, so the memory that an object takes
 * does not grow with the message: a message of any length, in pieces of any size, costs what the
 * digest holds.
 *
 * <p>The key is checked at init, by the library's own validator and against the provider's curve
 * list, so that a key the library would refuse is refused there, with the reason and no native log
 * line, and the JDK's provider selection can move on. The object keeps one copy of the key's
 * encoding and wipes it when it is initialised again; for a private key whose {@code getEncoded()}
 * gives a new array on each call, as the JDK's keys do, that copy is the array it gave, and the
 * object wipes it too. A key that hands out its own array keeps it untouched. The nonce comes from
 * the library's own random source (OpenSSL's, hedged with the key and the digest); a {@code
 * SecureRandom} given to {@code initSign(key, random)} is neither read nor kept, so that a weak or
 * seeded source cannot make two signatures share a nonce, and the same message signed twice gives
 * two signatures.
 *
 * <p>Parameters are those of the JDK's providers: an ECDSA object takes an {@code ECParameterSpec}
 * of a served curve (before init, which a key on another curve then fails; after it, only the
 * key's), a DSA object none. Not safe for concurrent use; each thread its own object.
 */
public final class VeilSmithSignature extends SignatureSpi {
  /** The two algorithms, each in both directions. */
  enum Mechanism {
    ECDSA("SHA256withECDSA", "1.2.840.10045.4.3.2", "EC", KeyInfo.EC, ECPublicKey.class,
        ECPrivateKey.class),
    DSA("SHA256withDSA", "2.16.840.1.101.3.4.3.2", "DSA", KeyInfo.DSA, DSAPublicKey.class,
        DSAPrivateKey.class);

    private final String standardName;
    private final String oid;
    private final String keyAlgorithm;
    private final String keyOid;
    private final Class<? extends PublicKey> publicKeyClass;
    private final Class<? extends PrivateKey> privateKeyClass;

    Mechanism(String standardName, String oid, String keyAlgorithm, String keyOid,
        Class<? extends PublicKey> publicKeyClass, Class<? extends PrivateKey> privateKeyClass) {
      this.standardName = standardName;
      this.oid = oid;
      this.keyAlgorithm = keyAlgorithm;
      this.keyOid = keyOid;
      this.publicKeyClass = publicKeyClass;
      this.privateKeyClass = privateKeyClass;
    }

    String algorithm(boolean p1363) {
      return p1363 ? standardName + "inP1363Format" : standardName;
    }

    /** The JDK's aliases: the signature algorithm's OID, bare and as "OID.". P1363 has none. */
    List<String> aliases(boolean p1363) {
      return p1363 ? List.of() : List.of(oid, "OID." + oid);
    }

    /** Both directions' keys, as SunEC and SUN list theirs. */
    Map<String, String> attributes() {
      return Map.of("SupportedKeyClasses",
          publicKeyClass.getName() + "|" + privateKeyClass.getName());
    }

    /** The library's own validator for the key of that direction. */
    boolean libraryTakes(byte[] encoded, boolean signing) {
      if (this == ECDSA) {
        return signing ? NativeSignatures.isValidECPKCS8Bytes(encoded)
                       : NativeSignatures.isValidECX509Bytes(encoded);
      }
      return signing ? NativeSignatures.isValidDSAPKCS8Bytes(encoded)
                     : NativeSignatures.isValidDSAX509Bytes(encoded);
    }

    byte[] sign(byte[] digest, byte[] pkcs8) {
      return this == ECDSA ? NativeSignatures.ecdsaSignDigest(digest, pkcs8)
                           : NativeSignatures.dsaSignDigest(digest, pkcs8);
    }

    boolean verify(byte[] digest, byte[] der, byte[] x509, boolean[] holds) {
      return this == ECDSA ? NativeSignatures.ecdsaVerifyDigest(digest, der, x509, holds)
                           : NativeSignatures.dsaVerifyDigest(digest, der, x509, holds);
    }
  }

  private final Mechanism mechanism;
  private final boolean p1363;
  /** The one copy of the key's encoding; null while the object has no key. */
  private byte[] keyBytes;
  /** Whether that key is a private key, to sign with. */
  private boolean signing;
  /** The key's curve, for ECDSA. */
  private NamedCurve curve;
  /** Bytes of r and of s in a P1363 signature for that key. */
  private int orderLength;
  /** The subgroup order q of that key, for DSA. */
  private BigInteger dsaQ;
  /** The ECParameterSpec set by setParameter, or null. */
  private ECParameterSpec params;
  /** SHA-256 of the message since the last init, sign or verify. */
  private final MessageDigest message;

  private VeilSmithSignature(Mechanism mechanism, boolean p1363, MessageDigest message) {
    this.mechanism = mechanism;
    this.p1363 = p1363;
    this.message = message;
  }

  /**
   * A new object, or, when the provider is unavailable, the NoSuchAlgorithmException that JCA
   * passes on when this provider was named and skips when it was not.
   */
  static VeilSmithSignature newSpi(Mechanism mechanism, boolean p1363)
      throws NoSuchAlgorithmException {
    Throwable failure = NativeLink.failure();
    if (failure != null) {
      NativeLink.warnUnavailable();
      throw new NoSuchAlgorithmException(VeilSmithProvider.NAME + " cannot provide "
              + mechanism.algorithm(p1363) + ": " + NativeLink.reason(),
          failure);
    }
    MessageDigest message;
    try {
      message = Sha256.newDigest();
    } catch (NoSuchAlgorithmException e) {
      throw new NoSuchAlgorithmException(VeilSmithProvider.NAME + " cannot provide "
              + mechanism.algorithm(p1363) + ": no provider serves SHA-256 MessageDigest",
          e);
    }
    return new VeilSmithSignature(mechanism, p1363, message);
  }

  @Override
  protected void engineInitSign(PrivateKey privateKey) throws InvalidKeyException {
    init(privateKey, true);
  }

  @Override
  protected void engineInitSign(PrivateKey privateKey, SecureRandom random)
      throws InvalidKeyException {
    init(privateKey, true);
  }

  @Override
  protected void engineInitVerify(PublicKey publicKey) throws InvalidKeyException {
    init(publicKey, false);
  }

  @Override
  protected void engineUpdate(byte b) throws SignatureException {
    initialisedKey();
    message.update(b);
  }

  @Override
  protected void engineUpdate(byte[] b, int off, int len) throws SignatureException {
    initialisedKey();
    message.update(b, off, len);
  }

  @Override
  protected byte[] engineSign() throws SignatureException {
    byte[] digest = message.digest();
    byte[] key = initialisedKey();
    if (!signing) {
      throw notInitialisedFor("signing");
    }
    byte[] der;
    try {
      der = mechanism.sign(digest, key);
    } catch (LinkageError e) {
      throw unlinked(e);
    }
    if (der == null) {
      throw new SignatureException(prefix() + "the library did not sign");
    }
    return p1363 ? SignatureEncoding.toP1363(der, orderLength) : der;
  }

  /**
   * The JCA's rule, with the JDK's providers as its reading: bytes that are not a signature's
   * encoding (a DER frame broken, a tag or a length wrong, bytes after it) are a
   * SignatureException that says what is wrong; a well-formed signature that does not hold is
   * false. Where SunEC and SUN differ, each algorithm answers as its JDK provider does: for ECDSA
   * a negative r or s, and any r||s of the wrong length, do not hold; for DSA r and s are taken as
   * magnitudes, as SUN takes them, and one that is 0 or not below q is a SignatureException. So
   * what reaches the library is a signature it reads, and it has nothing to log.
   */
  @Override
  protected boolean engineVerify(byte[] sigBytes) throws SignatureException {
    byte[] digest = message.digest();
    byte[] key = initialisedKey();
    if (signing) {
      throw notInitialisedFor("verification");
    }
    if (sigBytes == null) {
      throw new SignatureException(prefix() + "no signature");
    }
    byte[] der;
    if (mechanism == Mechanism.ECDSA) {
      if (p1363) {
        if (sigBytes.length != 2 * orderLength) {
          return false;
        }
        der = SignatureEncoding.fromP1363(sigBytes, orderLength);
      } else {
        SignatureEncoding.Pair rs = readDer(sigBytes);
        if (rs.r().signum() < 0 || rs.s().signum() < 0) {
          return false;
        }
        der = sigBytes;
      }
    } else {
      SignatureEncoding.Pair rs;
      if (p1363) {
        try {
          rs = SignatureEncoding.readP1363(sigBytes, orderLength);
        } catch (SignatureException e) {
          throw new SignatureException(prefix() + e.getMessage(), e);
        }
      } else {
        rs = readDer(sigBytes);
      }
      BigInteger r = magnitude(rs.r());
      BigInteger s = magnitude(rs.s());
      if (r.signum() == 0 || s.signum() == 0 || r.compareTo(dsaQ) >= 0 || s.compareTo(dsaQ) >= 0) {
        throw new SignatureException(prefix() + "r or s is out of range (0 or not below q)");
      }
      der = SignatureEncoding.der(new SignatureEncoding.Pair(r, s));
    }
    boolean[] holds = {false};
    boolean verified;
    try {
      verified = mechanism.verify(digest, der, key, holds);
    } catch (LinkageError e) {
      throw unlinked(e);
    }
    if (!verified && mechanism == Mechanism.DSA) {
      throw new SignatureException(prefix() + "the library could not verify the signature");
    }
    return verified && holds[0];
  }

  private SignatureEncoding.Pair readDer(byte[] sigBytes) throws SignatureException {
    try {
      return SignatureEncoding.read(sigBytes);
    } catch (SignatureException e) {
      throw new SignatureException(prefix() + e.getMessage(), e);
    }
  }

  /** A negative INTEGER's two's-complement bytes as a magnitude, as SUN reads r and s. */
  private static BigInteger magnitude(BigInteger value) {
    return value.signum() < 0 ? new BigInteger(1, value.toByteArray()) : value;
  }

  @Override
  protected void engineSetParameter(AlgorithmParameterSpec given)
      throws InvalidAlgorithmParameterException {
    if (given == null) {
      params = null;
      return;
    }
    if (mechanism == Mechanism.DSA) {
      throw new InvalidAlgorithmParameterException(
          prefix() + "takes no parameters (given " + given.getClass().getName() + ")");
    }
    if (!(given instanceof ECParameterSpec ecParams)) {
      throw new InvalidAlgorithmParameterException(prefix()
          + "takes only an ECParameterSpec of the key's curve (given " + given.getClass().getName()
          + ")");
    }
    NamedCurve named = NamedCurve.of(ecParams);
    if (named == null) {
      throw new InvalidAlgorithmParameterException(
          prefix() + "the parameters are of a curve VeilSmith does not serve (it serves "
          + NativeLink.curves().servedList() + ")");
    }
    if (!named.served()) {
      throw new InvalidAlgorithmParameterException(
          prefix() + "the parameters are of " + named + ", which " + notServed());
    }
    if (named.disabled()) {
      throw new InvalidAlgorithmParameterException(prefix() + "the parameters are of " + named
          + ", which the security property jdk.disabled.namedCurves disables");
    }
    if (keyBytes != null && named != curve) {
      throw new InvalidAlgorithmParameterException(prefix() + "the parameters are of " + named
          + ", and the key is on " + curve);
    }
    params = ecParams;
  }

  /** The parameters set, as SunEC gives them; DSA has none. */
  @Override
  protected AlgorithmParameters engineGetParameters() {
    if (params == null) {
      return null;
    }
    try {
      AlgorithmParameters out = AlgorithmParameters.getInstance("EC");
      out.init(params);
      return out;
    } catch (GeneralSecurityException e) {
      throw new ProviderException(prefix() + "cannot give the parameters set", e);
    }
  }

  /** SunEC's answer for ECDSA, SUN's for DSA. */
  @Deprecated
  @Override
  protected void engineSetParameter(String param, Object value) {
    if (mechanism == Mechanism.ECDSA) {
      throw new UnsupportedOperationException(prefix() + "setParameter() not supported");
    }
    throw new InvalidParameterException(prefix() + "takes no parameters");
  }

  /** SunEC's answer for ECDSA, SUN's (none) for DSA. */
  @Deprecated
  @Override
  protected Object engineGetParameter(String param) {
    if (mechanism == Mechanism.ECDSA) {
      throw new UnsupportedOperationException(prefix() + "getParameter() not supported");
    }
    return null;
  }

  private String prefix() {
    return VeilSmithProvider.NAME + " " + mechanism.algorithm(p1363) + ": ";
  }

  private SignatureException notInitialisedFor(String operation) {
    return new SignatureException(prefix() + "not initialised for " + operation);
  }

  /** A native that did not bind after all: a library replaced under the running VM. */
  private ProviderException unlinked(LinkageError e) {
    return new ProviderException(prefix() + "a native did not link: " + e, e);
  }

  /** Either direction: forget the old key, then take the new one if the library does. */
  private void init(Key key, boolean signing) throws InvalidKeyException {
    forget();
    if (key == null) {
      throw new InvalidKeyException(prefix() + "no key");
    }
    String format = signing ? "PKCS#8" : "X.509";
    byte[] encoded = encodingOf(key, format, signing);
    boolean kept = false;
    try {
      take(key, encoded, signing, format);
      kept = true;
    } catch (LinkageError e) {
      throw unlinked(e);
    } finally {
      if (!kept) {
        Arrays.fill(encoded, (byte) 0);
      }
    }
  }

  private void take(Key key, byte[] encoded, boolean signing, String format)
      throws InvalidKeyException {
    KeyInfo info = KeyInfo.of(encoded, signing);
    if (info == null) {
      throw refused(key, signing, "its " + format + " encoding cannot be read");
    }
    if (!info.algorithm().equals(mechanism.keyOid)) {
      throw refused(key, signing,
          "it is not " + (mechanism == Mechanism.ECDSA ? "an EC" : "a DSA") + " key (its"
              + " algorithm is " + info.algorithm() + ")");
    }
    NamedCurve keyCurve = null;
    BigInteger q = null;
    int length;
    if (mechanism == Mechanism.ECDSA) {
      keyCurve = curveOf(key, info, signing);
      length = keyCurve.orderLength();
    } else {
      q = dsaQ(key, info, signing);
      length = (q.bitLength() + 7) / 8;
    }
    if (!mechanism.libraryTakes(encoded, signing)) {
      throw refused(key, signing,
          "the library does not take its " + format + " encoding as "
              + (mechanism == Mechanism.ECDSA ? "an EC" : "a DSA")
              + (signing ? " private key" : " public key"));
    }
    keyBytes = encoded;
    this.signing = signing;
    curve = keyCurve;
    orderLength = length;
    dsaQ = q;
  }

  private NamedCurve curveOf(Key key, KeyInfo info, boolean signing) throws InvalidKeyException {
    String curveOid = info.curveOid();
    NamedCurve named;
    if (curveOid != null) {
      named = NamedCurve.byOid(curveOid);
      if (named == null) {
        throw refused(key, signing,
            "its curve " + NamedCurve.describe(curveOid) + " is not one VeilSmith serves (it serves "
                + NativeLink.curves().servedList() + ")");
      }
    } else {
      // As the library reads them: explicit parameters are the curve they equal in every field.
      named = info.explicitCurve();
      if (named == null) {
        throw refused(key, signing,
            "its explicit curve parameters are not those of a curve VeilSmith serves (it serves "
                + NativeLink.curves().servedList() + ")");
      }
    }
    if (!named.served()) {
      throw refused(key, signing, "its curve " + named + " " + notServed());
    }
    if (named.disabled()) {
      throw refused(key, signing,
          "its curve " + named + " is disabled by the security property jdk.disabled.namedCurves");
    }
    if (signing && info.innerCurve() != null && !info.innerCurve().equals(named.oid())) {
      throw refused(key, signing,
          "its ECPrivateKey names " + (info.innerCurve().isEmpty()
                  ? "explicit curve parameters of another curve"
                  : "the curve " + NamedCurve.describe(info.innerCurve()))
              + ", and its algorithm identifier " + named
              + " (the two must agree)");
    }
    if (params != null && !named.matches(params)) {
      throw refused(key, signing,
          "its curve " + named + " does not match the parameters set (setParameter(null) drops"
              + " them)");
    }
    return named;
  }

  /**
   * q, from the encoding that the library signs or verifies with; a public key
   * must also pass the checks that the library leaves to a caller that keeps the key.
   */
  private BigInteger dsaQ(Key key, KeyInfo info, boolean signing) throws InvalidKeyException {
    KeyInfo.DsaNumbers numbers = info.dsaNumbers();
    if (numbers == null || numbers.q().signum() <= 0) {
      throw refused(key, signing, "its DSA parameters are absent or cannot be read");
    }
    if (!signing) {
      if (numbers.y() == null) {
        throw refused(key, signing, "its DSA public value cannot be read");
      }
      String problem = DsaKeyCheck.problem(numbers);
      if (problem != null) {
        throw refused(key, signing, problem);
      }
    }
    return numbers.q();
  }

  /** Why a curve of the library's list that the provider was not asked to serve is refused. */
  private static String notServed() {
    return "is not one VeilSmith serves unless the security property " + NamedCurve.PROPERTY
        + " names it (it serves " + NativeLink.curves().servedList() + ")";
  }

  private InvalidKeyException refused(Key key, boolean signing, String why) {
    return new InvalidKeyException(prefix() + "cannot " + (signing ? "sign" : "verify")
        + " with this " + key.getAlgorithm() + " key: " + why);
  }

  /**
   * The object's own array of the key's encoding in the format that the library reads; no other
   * array of a private key's encoding that it came by is left unwiped.
   */
  private byte[] encodingOf(Key key, String format, boolean signing) throws InvalidKeyException {
    String given = key.getFormat();
    if (given != null && !given.equals(format)) {
      throw refused(key, signing, "VeilSmith reads keys in " + format + " encoding, and its format is "
          + given);
    }
    byte[] encoded = given == null ? null : key.getEncoded();
    if (encoded == null) {
      throw refused(key, signing,
          "VeilSmith needs its " + format + " encoding, which it does not give (an opaque or"
              + " hardware key)");
    }
    if (signing) {
      // A private key's encoding is wiped once used, and JDK keys give each call an array of its
      // own, which is then the caller's: the object keeps that array as its one copy instead of
      // leaving it unwiped beside a clone. A key that hands out its own array gives the same one
      // twice; that one is copied and left whole, or the key would lose its encoding.
      byte[] again = key.getEncoded();
      if (again != encoded) {
        if (again != null) {
          Arrays.fill(again, (byte) 0);
        }
        return encoded;
      }
    }
    // Not secret, or the key's own: a copy, which the object may wipe.
    return encoded.clone();
  }

  /** Wipes the key and drops the message: every init starts from nothing. */
  private void forget() {
    if (keyBytes != null) {
      Arrays.fill(keyBytes, (byte) 0);
      keyBytes = null;
    }
    curve = null;
    dsaQ = null;
    message.reset();
  }

  private byte[] initialisedKey() throws SignatureException {
    if (keyBytes == null) {
      throw new SignatureException(
          prefix() + "not initialised (the last init of this object failed)");
    }
    return keyBytes;
  }
}
