package com.quenvar.trovelis.providertest;

import com.quenvar.trovelis.provider.VeilSmithProvider;
import java.math.BigInteger;
import java.security.AlgorithmParameters;
import java.security.GeneralSecurityException;
import java.security.Key;
import java.security.KeyFactory;
import java.security.KeyPair;
import java.security.KeyPairGenerator;
import java.security.PrivateKey;
import java.security.Provider;
import java.security.PublicKey;
import java.security.Signature;
import java.security.SignatureException;
import java.security.interfaces.DSAParams;
import java.security.interfaces.DSAPrivateKey;
import java.security.interfaces.ECPrivateKey;
import java.security.spec.ECGenParameterSpec;
import java.security.spec.ECParameterSpec;
import java.security.spec.X509EncodedKeySpec;
import java.util.List;
import java.util.Map;
import java.util.Random;
import java.util.concurrent.ConcurrentHashMap;

/** Keys made once by the JDK for every test class of one VM, and the signing both ways. */
final class Keys {
  static final KeyPair EC_P256 = generate("EC", "secp256r1");
  static final KeyPair EC_P384 = generate("EC", "secp384r1");
  static final KeyPair EC_P521 = generate("EC", "secp521r1");
  /** SUN's 2048-bit default has a 224-bit q, its 3072-bit one a 256-bit q. */
  static final KeyPair DSA_2048 = generate("DSA", 2048);
  static final KeyPair DSA_3072 = generate("DSA", 3072);
  static final KeyPair RSA = generate("RSA", 2048);

  /**
   * A curve of the library's list, with the length of its order in bytes (of r and of s in P1363)
   * and its name as the provider shows it.
   */
  record Curve(String name, int orderLength, String shown) {
    KeyPair pair() {
      return ec(name);
    }

    /** Whether VeilSmith serves it in this VM, as veilsmith.namedCurves asks or not. */
    boolean servedHere() {
      return VeilSmithProvider.servedCurves().contains(shown);
    }

    /** Whether SunEC on JDK 17 signs and verifies on it. */
    boolean sunEc() {
      return name.equals("secp256r1") || name.equals("secp384r1") || name.equals("secp521r1");
    }

    @Override
    public String toString() {
      return name;
    }
  }

  /** The library's curves, as the provider learns them from it. */
  static final List<Curve> LIBRARY = VeilSmithProvider.libraryCurves().stream()
      .map(shown -> {
        String name = shown.split(" ", 2)[0];
        return new Curve(name, (paramsOf(name).getOrder().bitLength() + 7) / 8, shown);
      })
      .toList();

  /** Those of them that VeilSmith serves in this VM. */
  static final List<Curve> SERVED = LIBRARY.stream().filter(Curve::servedHere).toList();

  /** The JDK's parameters of a named curve. */
  static ECParameterSpec paramsOf(String curve) {
    try {
      AlgorithmParameters params = AlgorithmParameters.getInstance("EC");
      params.init(new ECGenParameterSpec(curve));
      return params.getParameterSpec(ECParameterSpec.class);
    } catch (GeneralSecurityException e) {
      throw new IllegalStateException(curve, e);
    }
  }

  private static final Map<String, KeyPair> EC_PAIRS = new ConcurrentHashMap<>();

  /** A P-256 pair whose encodings carry the curve's parameters, not its name (Bouncy Castle's). */
  static final KeyPair EXPLICIT_P256 = explicitP256();

  /** A P-192 pair in explicit parameters: a curve VeilSmith does not serve, not given by name. */
  static final KeyPair EXPLICIT_P192 = explicitOf(paramsOf("secp192r1"));

  private static KeyPair explicitP256() {
    return explicitOf(((ECPrivateKey) EC_P256.getPrivate()).getParams());
  }

  private static KeyPair explicitOf(ECParameterSpec named) {
    return generate("EC", new ECParameterSpec(named.getCurve(), named.getGenerator(),
        named.getOrder(), named.getCofactor()), TestProviders.BC);
  }

  /**
   * A pair on the named curve, made once: by the JDK where it can, else by Bouncy Castle (curves
   * that SunEC on JDK 17 knows but does not generate on, and those it does not know).
   */
  static KeyPair ec(String curve) {
    return EC_PAIRS.computeIfAbsent(curve, name -> {
      try {
        return generate("EC", name);
      } catch (IllegalStateException e) {
        return generate("EC", name, TestProviders.BC);
      }
    });
  }

  /** Not a key in any encoding. */
  static final byte[] GARBAGE = {0x30, 0x03, 0x02, 0x01, 0x07, 0x55, -1, 0};

  private Keys() {}

  static byte[] sign(String algorithm, Provider provider, PrivateKey key, byte[] data)
      throws GeneralSecurityException {
    Signature signer = Signature.getInstance(algorithm, provider);
    signer.initSign(key);
    signer.update(data);
    return signer.sign();
  }

  static boolean verify(String algorithm, Provider provider, PublicKey key, byte[] data,
      byte[] signature) throws GeneralSecurityException {
    Signature verifier = Signature.getInstance(algorithm, provider);
    verifier.initVerify(key);
    verifier.update(data);
    return verifier.verify(signature);
  }

  /** The JDK's own key object for an X.509 encoding. */
  static PublicKey decodePublic(String algorithm, byte[] x509) throws GeneralSecurityException {
    return KeyFactory.getInstance(algorithm).generatePublic(new X509EncodedKeySpec(x509));
  }

  /** A verdict that counts a signature the verifier cannot read as not holding. */
  static boolean holds(Signature verifier, byte[] signature) {
    try {
      return verifier.verify(signature);
    } catch (SignatureException e) {
      return false;
    }
  }

  /** Reproducible filler, so that a failing case shows the same bytes again. */
  static byte[] bytes(int length, long seed) {
    byte[] out = new byte[length];
    new Random(seed).nextBytes(out);
    return out;
  }

  /** A copy with one bit flipped. */
  static byte[] flip(byte[] in, int index) {
    byte[] out = in.clone();
    out[index] ^= 0x01;
    return out;
  }

  /** A key that reports what it is told; for encodings, formats and types no provider makes. */
  private static class Fake implements Key {
    private static final long serialVersionUID = 1L;
    private final String algorithm;
    private final String format;
    private final byte[] encoded;

    Fake(String algorithm, String format, byte[] encoded) {
      this.algorithm = algorithm;
      this.format = format;
      this.encoded = encoded;
    }

    @Override
    public String getAlgorithm() {
      return algorithm;
    }

    @Override
    public String getFormat() {
      return format;
    }

    @Override
    public byte[] getEncoded() {
      return encoded == null ? null : encoded.clone();
    }
  }

  static final class FakePrivate extends Fake implements PrivateKey {
    private static final long serialVersionUID = 1L;

    FakePrivate(String algorithm, String format, byte[] encoded) {
      super(algorithm, format, encoded);
    }
  }

  static final class FakePublic extends Fake implements PublicKey {
    private static final long serialVersionUID = 1L;

    FakePublic(String algorithm, String format, byte[] encoded) {
      super(algorithm, format, encoded);
    }
  }

  /** A DSA private key that gives no parameters, which SUN refuses at init. */
  record BareDsaPrivate(BigInteger x) implements DSAPrivateKey {
    private static final long serialVersionUID = 1L;

    @Override
    public BigInteger getX() {
      return x;
    }

    @Override
    public DSAParams getParams() {
      return null;
    }

    @Override
    public String getAlgorithm() {
      return "DSA";
    }

    @Override
    public String getFormat() {
      return null;
    }

    @Override
    public byte[] getEncoded() {
      return null;
    }
  }

  /**
   * An EC private key that keeps its encoding to itself, like a hardware key, but whose value the
   * JDK's own provider can still read.
   */
  record Opaque(ECPrivateKey inner) implements ECPrivateKey {
    private static final long serialVersionUID = 1L;

    @Override
    public BigInteger getS() {
      return inner.getS();
    }

    @Override
    public ECParameterSpec getParams() {
      return inner.getParams();
    }

    @Override
    public String getAlgorithm() {
      return "EC";
    }

    @Override
    public String getFormat() {
      return null;
    }

    @Override
    public byte[] getEncoded() {
      return null;
    }
  }

  static PrivateKey opaque(KeyPair ec) {
    return new Opaque((ECPrivateKey) ec.getPrivate());
  }

  /** A pair from the JDK's generator: a curve name for EC, else a size in bits. */
  private static KeyPair generate(String algorithm, Object size) {
    return generate(algorithm, size, null);
  }

  /** The same from a provider's generator; parameters of a curve given as they are. */
  static KeyPair generate(String algorithm, Object size, Provider provider) {
    try {
      KeyPairGenerator generator = provider == null ? KeyPairGenerator.getInstance(algorithm)
                                                    : KeyPairGenerator.getInstance(algorithm, provider);
      if (size instanceof ECParameterSpec curveParams) {
        generator.initialize(curveParams);
      } else if (size instanceof String curve) {
        generator.initialize(new ECGenParameterSpec(curve));
      } else {
        generator.initialize((Integer) size);
      }
      return generator.generateKeyPair();
    } catch (GeneralSecurityException e) {
      throw new IllegalStateException(e);
    }
  }
}
