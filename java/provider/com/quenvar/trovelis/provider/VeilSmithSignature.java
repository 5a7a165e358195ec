package com.quenvar.trovelis.provider;

import com.quenvar.trovelis.common.veilsmith.VSDSA;
import com.quenvar.trovelis.common.veilsmith.VSDSAPublicKey;
import com.quenvar.trovelis.common.veilsmith.VSECC;
import com.quenvar.trovelis.common.veilsmith.VSECCPrivateKey;
import java.math.BigInteger;
import java.nio.ByteBuffer;
import java.security.AlgorithmParameters;
import java.security.GeneralSecurityException;
import java.security.InvalidAlgorithmParameterException;
import java.security.InvalidKeyException;
import java.security.InvalidParameterException;
import java.security.Key;
import java.security.KeyFactory;
import java.security.NoSuchAlgorithmException;
import java.security.PrivateKey;
import java.security.ProviderException;
import java.security.PublicKey;
import java.security.SecureRandom;
import java.security.Signature;
import java.security.SignatureException;
import java.security.SignatureSpi;
import java.security.interfaces.DSAKey;
import java.security.interfaces.DSAPublicKey;
import java.security.interfaces.ECKey;
import java.security.interfaces.ECPrivateKey;
import java.security.spec.AlgorithmParameterSpec;
import java.security.spec.PKCS8EncodedKeySpec;
import java.security.spec.X509EncodedKeySpec;
import java.util.Arrays;
import java.util.List;
import java.util.Map;

/**
 * One Signature object of the VeilSmith provider for one algorithm name: SHA256withECDSA or
 * SHA256withDSA, with DER signatures or IEEE P1363 ones (r then s, each as long as the group order:
 * the curve order for ECDSA, the subgroup order q for DSA).
 *
 * <p>The library serves one half of each name, ECDSA signing and DSA verification. An init for the
 * other half hands it whole to a {@code Signature} of the next provider in the JCA list that offers
 * the same name and takes the key ({@link NextProvider}); until the next init every engine call
 * goes to that object as one call, with nothing copied or checked on the way. The object keeps that
 * {@code Signature} for later inits of the same half, as JCA keeps a provider once chosen.
 * Parameters given before any init go to that provider, which takes or refuses them then; the
 * library takes none, so until {@code setParameter(null)} both halves go to the provider that holds
 * them.
 *
 * <p>The natives take the whole message in one call, so {@code update} only collects it for the
 * library's half. The object holds every byte given since the last init, sign or verify, and hands
 * over one array of exactly that length, of which the native makes its own copy for the length of
 * the call. A message of n bytes thus takes n bytes of Java heap when it comes in one {@code
 * update} (up to 3n while the buffer grows under many smaller ones), and n more bytes of native
 * memory during sign or verify. Streams larger than that are better signed by a provider that
 * hashes as it goes.
 *
 * <p>The key is checked by the library's own validator when the object is initialised, so that a
 * key the library would refuse is refused there, with no native log line, and the JDK's provider
 * selection can move on. The object keeps one copy of the key's encoding and wipes it when it is
 * initialised again. The nonce comes from the library's own random source; a {@code SecureRandom}
 * given to {@code initSign} is not used by the library's half and goes to the provider that signs
 * for the other. Not safe for concurrent use; each thread its own object.
 */
public final class VeilSmithSignature extends SignatureSpi {
  /** The two algorithms, each served by the library in one direction. */
  enum Mechanism {
    ECDSA_SIGN("SHA256withECDSA", "1.2.840.10045.4.3.2", "EC", ECPrivateKey.class, "PKCS#8",
        "an EC private key it can sign with"),
    DSA_VERIFY("SHA256withDSA", "2.16.840.1.101.3.4.3.2", "DSA", DSAPublicKey.class, "X.509",
        "a DSA public key");

    private final String standardName;
    private final String oid;
    private final String keyAlgorithm;
    private final Class<? extends Key> servedKeyClass;
    private final String keyFormat;
    private final String keyRole;

    Mechanism(String standardName, String oid, String keyAlgorithm,
        Class<? extends Key> servedKeyClass, String keyFormat, String keyRole) {
      this.standardName = standardName;
      this.oid = oid;
      this.keyAlgorithm = keyAlgorithm;
      this.servedKeyClass = servedKeyClass;
      this.keyFormat = keyFormat;
      this.keyRole = keyRole;
    }

    String algorithm(boolean p1363) {
      return p1363 ? standardName + "inP1363Format" : standardName;
    }

    /** The JDK's aliases: the signature algorithm's OID, bare and as "OID.". P1363 has none. */
    List<String> aliases(boolean p1363) {
      return p1363 ? List.of() : List.of(oid, "OID." + oid);
    }

    /**
     * The key class of the served half only: the JDK's delayed provider selection then passes the
     * other half's keys by without asking this provider at all.
     */
    Map<String, String> attributes() {
      return Map.of("SupportedKeyClasses", servedKeyClass.getName());
    }

    boolean signs() {
      return this == ECDSA_SIGN;
    }

    /** The library's own validator for the key of the served half. */
    boolean libraryTakes(byte[] encoded) {
      return signs() ? VSECCPrivateKey.isValidPKCS8Bytes(encoded)
                     : VSDSAPublicKey.isValidX509Bytes(encoded);
    }
  }

  private static final byte[] NO_BYTES = new byte[0];

  private final Mechanism mechanism;
  private final boolean p1363;
  /** The one copy of the key's encoding; null while the object has no key. */
  private byte[] keyBytes;
  /** Bytes of r and of s in a P1363 signature for that key. */
  private int orderLength;
  private byte[] message = NO_BYTES;
  private int messageLength;
  /**
   * The Signature of the provider that serves the other half, kept across inits as JCA keeps a
   * provider once chosen; null until the first init of that half or parameters before it.
   */
  private Signature other;
  /** Whether the current init is the other half's, to which every engine call then goes. */
  private boolean handedOver;
  /** Whether {@code other} holds parameters given before init, which only that half can take. */
  private boolean otherHasParameters;

  private VeilSmithSignature(Mechanism mechanism, boolean p1363) {
    this.mechanism = mechanism;
    this.p1363 = p1363;
  }

  /**
   * A new object, or, when the native library cannot be linked, the NoSuchAlgorithmException that
   * JCA passes on when this provider was named and skips when it was not.
   */
  static VeilSmithSignature newSpi(Mechanism mechanism, boolean p1363)
      throws NoSuchAlgorithmException {
    LinkageError failure = NativeLink.failure();
    if (failure != null) {
      NativeLink.warnSteppingAside();
      throw new NoSuchAlgorithmException(VeilSmithProvider.NAME + " cannot provide "
              + mechanism.algorithm(p1363) + ": the native library " + NativeLink.LIBRARY
              + " did not load (" + failure + ")",
          failure);
    }
    return new VeilSmithSignature(mechanism, p1363);
  }

  @Override
  protected void engineInitSign(PrivateKey privateKey) throws InvalidKeyException {
    init(privateKey, true, null);
  }

  @Override
  protected void engineInitSign(PrivateKey privateKey, SecureRandom random)
      throws InvalidKeyException {
    init(privateKey, true, random);
  }

  @Override
  protected void engineInitVerify(PublicKey publicKey) throws InvalidKeyException {
    init(publicKey, false, null);
  }

  @Override
  protected void engineUpdate(byte b) throws SignatureException {
    if (handedOver) {
      other.update(b);
      return;
    }
    reserve(1);
    message[messageLength++] = b;
  }

  @Override
  protected void engineUpdate(byte[] b, int off, int len) throws SignatureException {
    if (handedOver) {
      other.update(b, off, len);
      return;
    }
    reserve(len);
    System.arraycopy(b, off, message, messageLength, len);
    messageLength += len;
  }

  @Override
  protected void engineUpdate(ByteBuffer input) {
    if (!handedOver) {
      super.engineUpdate(input);
      return;
    }
    try {
      other.update(input);
    } catch (SignatureException e) {
      // The engine method cannot declare it, and SignatureSpi's own ByteBuffer update wraps it the
      // same way; the delegate, initialised by this object's init, has no state to refuse it in.
      throw new ProviderException(VeilSmithProvider.NAME + " " + algorithm() + ": "
              + other.getProvider().getName() + " refused the update: " + e.getMessage(),
          e);
    }
  }

  @Override
  protected byte[] engineSign() throws SignatureException {
    if (handedOver) {
      return other.sign();
    }
    byte[] data = takeMessage();
    if (!mechanism.signs()) {
      throw notInitialisedFor("signing");
    }
    byte[] der = VSECC.ecdsaSignNative(data, initialisedKey());
    if (der == null) {
      throw new SignatureException(VeilSmithProvider.NAME + " " + algorithm()
          + ": the library did not sign (its VSECCJNI log line says why)");
    }
    return p1363 ? SignatureEncoding.toP1363(der, orderLength) : der;
  }

  @Override
  protected int engineSign(byte[] outbuf, int offset, int len) throws SignatureException {
    return handedOver ? other.sign(outbuf, offset, len) : super.engineSign(outbuf, offset, len);
  }

  @Override
  protected boolean engineVerify(byte[] sigBytes) throws SignatureException {
    if (handedOver) {
      return other.verify(sigBytes);
    }
    byte[] data = takeMessage();
    if (mechanism.signs()) {
      throw notInitialisedFor("verification");
    }
    byte[] key = initialisedKey();
    if (sigBytes == null) {
      throw new SignatureException(VeilSmithProvider.NAME + " " + algorithm() + ": no signature");
    }
    byte[] der = p1363 ? SignatureEncoding.fromP1363(sigBytes, orderLength) : sigBytes;
    boolean[] holds = {false};
    if (!VSDSA.dsaVerifyNative(data, der, key, holds)) {
      throw new SignatureException(VeilSmithProvider.NAME + " " + algorithm()
          + ": the library could not read the signature as a DSA signature");
    }
    return holds[0];
  }

  @Override
  protected boolean engineVerify(byte[] sigBytes, int offset, int length)
      throws SignatureException {
    return handedOver ? other.verify(sigBytes, offset, length)
                      : super.engineVerify(sigBytes, offset, length);
  }

  /**
   * The half handed over takes what its provider takes. Before any init, parameters go to the next
   * provider, which then serves both halves; the library takes none.
   */
  @Override
  protected void engineSetParameter(AlgorithmParameterSpec params)
      throws InvalidAlgorithmParameterException {
    if (handedOver) {
      other.setParameter(params);
      otherHasParameters = params != null;
    } else if (params == null) {
      dropParameters();
    } else if (keyBytes == null) {
      other = NextProvider.withParameters(algorithm(), !mechanism.signs(), params);
      otherHasParameters = true;
    } else {
      throw new InvalidAlgorithmParameterException(VeilSmithProvider.NAME + " " + algorithm()
          + " takes no parameters (given " + params.getClass().getName() + ")");
    }
  }

  @Override
  protected AlgorithmParameters engineGetParameters() {
    return handedOver || otherHasParameters ? other.getParameters() : null;
  }

  @Deprecated
  @Override
  protected void engineSetParameter(String param, Object value) {
    if (handedOver) {
      other.setParameter(param, value);
      return;
    }
    throw new InvalidParameterException(
        VeilSmithProvider.NAME + " " + algorithm() + " takes no parameters");
  }

  @Deprecated
  @Override
  protected Object engineGetParameter(String param) {
    if (handedOver) {
      return other.getParameter(param);
    }
    throw new UnsupportedOperationException(
        VeilSmithProvider.NAME + " " + algorithm() + " has no parameters");
  }

  private String algorithm() {
    return mechanism.algorithm(p1363);
  }

  private SignatureException notInitialisedFor(String operation) {
    return new SignatureException(
        VeilSmithProvider.NAME + " " + algorithm() + ": not initialised for " + operation);
  }

  /** Either half: forget the old key, then take the new one if the library or the next does. */
  private void init(Key key, boolean signing, SecureRandom random) throws InvalidKeyException {
    forget();
    handedOver = false;
    if (key == null) {
      throw new InvalidKeyException(VeilSmithProvider.NAME + ": no key");
    }
    // Parameters set before init belong to the provider that took them, for both halves: the
    // library takes none, and that provider signs and verifies with them as it would alone.
    if (signing != mechanism.signs() || otherHasParameters) {
      handOver(key, signing, random);
      return;
    }
    byte[] encoded = encodingOf(key, mechanism.keyFormat);
    if (!mechanism.libraryTakes(encoded)) {
      Arrays.fill(encoded, (byte) 0);
      throw new InvalidKeyException(VeilSmithProvider.NAME + " cannot "
          + (signing ? "sign" : "verify") + " with this " + key.getAlgorithm()
          + " key: the library does not take its " + mechanism.keyFormat + " encoding for "
          + mechanism.keyRole);
    }
    keep(key, encoded);
  }

  /**
   * The other half, to the Signature the object holds when it takes the key, else to the next
   * provider that does. Parameters given before init stay with the provider that took them.
   */
  private void handOver(Key key, boolean signing, SecureRandom random) throws InvalidKeyException {
    if (other != null) {
      try {
        NextProvider.init(other, key, signing, random);
        handedOver = true;
        return;
      } catch (InvalidKeyException e) {
        if (otherHasParameters) {
          throw signing == mechanism.signs()
              ? NextProvider.refusedWithParameters(other.getProvider(), algorithm(), e)
              : NextProvider.refusedBy(other.getProvider(), algorithm(), signing, e);
        }
      }
    }
    other = NextProvider.init(algorithm(), key, signing, random);
    handedOver = true;
  }

  private void dropParameters() {
    if (otherHasParameters) {
      other = null;
      otherHasParameters = false;
    }
  }

  /** A private copy of the key's encoding in the format that the library reads. */
  private static byte[] encodingOf(Key key, String format) throws InvalidKeyException {
    if (key == null) {
      throw new InvalidKeyException(VeilSmithProvider.NAME + ": no key");
    }
    String given = key.getFormat();
    if (given != null && !given.equals(format)) {
      throw new InvalidKeyException(VeilSmithProvider.NAME + " reads keys in " + format
          + " encoding; this " + key.getAlgorithm() + " key's format is " + given);
    }
    byte[] encoded = given == null ? null : key.getEncoded();
    if (encoded == null) {
      throw new InvalidKeyException(VeilSmithProvider.NAME + " needs the " + format
          + " encoding of the key, and this " + key.getAlgorithm()
          + " key does not give it (an opaque or hardware key)");
    }
    // The key may hand out its own array; the object wipes only what it owns.
    return encoded.clone();
  }

  private void keep(Key key, byte[] encoded) throws InvalidKeyException {
    if (p1363) {
      try {
        orderLength = (groupOrder(key, encoded).bitLength() + 7) / 8;
      } catch (InvalidKeyException e) {
        Arrays.fill(encoded, (byte) 0);
        throw e;
      }
    }
    keyBytes = encoded;
  }

  /**
   * The order that sizes r and s: from the key's parameters or, for a key that implements no
   * parameter interface, from the key as the JDK reads the same encoding.
   */
  private BigInteger groupOrder(Key key, byte[] encoded) throws InvalidKeyException {
    BigInteger order = declaredOrder(key);
    if (order != null) {
      return order;
    }
    try {
      KeyFactory factory = KeyFactory.getInstance(mechanism.keyAlgorithm);
      Key decoded = mechanism.signs() ? factory.generatePrivate(new PKCS8EncodedKeySpec(encoded))
                                      : factory.generatePublic(new X509EncodedKeySpec(encoded));
      order = declaredOrder(decoded);
    } catch (GeneralSecurityException e) {
      throw new InvalidKeyException(
          VeilSmithProvider.NAME + " " + algorithm() + ": cannot read the group order of this key",
          e);
    }
    if (order == null) {
      throw new InvalidKeyException(
          VeilSmithProvider.NAME + " " + algorithm() + ": this key has no group order");
    }
    return order;
  }

  private static BigInteger declaredOrder(Key key) {
    if (key instanceof ECKey ec && ec.getParams() != null) {
      return ec.getParams().getOrder();
    }
    if (key instanceof DSAKey dsa && dsa.getParams() != null) {
      return dsa.getParams().getQ();
    }
    return null;
  }

  /** Wipes the key and drops the message: every init starts from nothing. */
  private void forget() {
    if (keyBytes != null) {
      Arrays.fill(keyBytes, (byte) 0);
      keyBytes = null;
    }
    message = NO_BYTES;
    messageLength = 0;
  }

  private byte[] initialisedKey() throws SignatureException {
    if (keyBytes == null) {
      throw new SignatureException(VeilSmithProvider.NAME + " " + algorithm()
          + ": not initialised (the last init of this object failed)");
    }
    return keyBytes;
  }

  /** Room for {@code more} bytes; the first piece gets an array of its own length exactly. */
  private void reserve(int more) throws SignatureException {
    initialisedKey();
    if (more <= message.length - messageLength) {
      return;
    }
    // The largest array length that VMs allocate, as the JDK's own buffers assume.
    final int maxArray = Integer.MAX_VALUE - 8;
    if (more > maxArray - messageLength) {
      throw new SignatureException(VeilSmithProvider.NAME + " " + algorithm()
          + ": the message would exceed the largest array the natives can take");
    }
    int needed = messageLength + more;
    int doubled = message.length > maxArray / 2 ? maxArray : 2 * message.length;
    message = Arrays.copyOf(message, messageLength == 0 ? needed : Math.max(needed, doubled));
  }

  /** The message as one array of its exact length; the object starts a new one. */
  private byte[] takeMessage() {
    byte[] data = messageLength == message.length ? message : Arrays.copyOf(message, messageLength);
    message = NO_BYTES;
    messageLength = 0;
    return data;
  }
}
