package com.quenvar.trovelis.tool.bench;

import com.quenvar.trovelis.common.veilsmith.VSAsymKeyFactory;
import com.quenvar.trovelis.common.veilsmith.VSDSA;
import com.quenvar.trovelis.common.veilsmith.VSDSAPublicKey;
import com.quenvar.trovelis.common.veilsmith.VSECC;
import com.quenvar.trovelis.common.veilsmith.VSECCPrivateKey;
import com.quenvar.trovelis.common.veilsmith.VSHex;
import com.quenvar.trovelis.tool.bench.Engine.Body;
import java.math.BigInteger;
import java.security.KeyFactory;
import java.security.KeyPair;
import java.security.KeyPairGenerator;
import java.security.NoSuchProviderException;
import java.security.Provider;
import java.security.Security;
import java.security.Signature;
import java.security.spec.DSAParameterSpec;
import java.security.spec.ECGenParameterSpec;
import java.security.spec.PKCS8EncodedKeySpec;
import java.security.spec.X509EncodedKeySpec;
import java.util.Arrays;
import java.util.HashMap;
import java.util.HexFormat;
import java.util.Map;
import java.util.Random;

/**
 * The operations that users call, each as an implementation a row names: {@code native} (the
 * facade's native), {@code Signature P} (initialised once, then update and sign or verify per
 * call), {@code Signature+init P} (initSign or initVerify with the key object every call), {@code
 * Signature+KeyFactory P} (the key decoded from its encoding by P's KeyFactory every call, as the
 * natives do), {@code KeyFactory P} (what a caller does instead of a key check) and {@code
 * HexFormat}. P is a provider's name; "VeilSmith" is the instance given, which need not be
 * installed. Every body gives a right answer once before it is returned: a signature that SunEC or
 * SUN verifies, a verdict that holds for the real signature and not for a changed one. Every body
 * takes its key from {@link #key}, which a subclass may answer with keys of its own.
 */
public class Operations {
  /** DSA 2048/256 domain parameters, so that no run waits for SUN to make them. */
  private static final BigInteger DSA_P = new BigInteger("d62e5211cc120144c1f00965633b1559bf77d7"
          + "6bd60af81b2893e95acfa5191ce3ea098dde62f8ef4edcf7f2b23825ea526e92e24221ddf5bb28be98d6c0"
          + "5f76563e91abb860c7cf196da307a24a015a230824f55bfa40cd8415f96dbb617a18f77b55f6c4fa5ed2cd"
          + "b5dc49a66f10851c5f3455fd9816356f469a864b0f8fda5ea68192ea54bf2ec3f90a36bf013d953b094e7a"
          + "3c57ffb49ecc944a1c5416a1e14e08a6dba736b9295df4dfe2aa94c9726958e98684320bbe71ae567168da"
          + "edf7b60645d48c1cea0615d363fc2b167032b07626624d6e4ccf61eed0f4bea0b1d7faea8f10fd5e9d14f3"
          + "b3a57c99cb4a977dc5d952bfc52d646e03055f521547",
      16);
  private static final BigInteger DSA_Q =
      new BigInteger("de93db642a5583803174804ff8d3f5d90068a9c2c35e3cb7d53a57c01770a1f5", 16);
  private static final BigInteger DSA_G = new BigInteger("40ed6e3242b5bb3cc94a5adb13a6d12ccac8bb"
          + "c5af86f387bd41c61edd0840a27ecdbc23b69b366aeeb3dd7bafc9bcf61c68e0f47297ce7575b9ff801246"
          + "5aa1ec5ac2b0901af7afdc861cc13f097998c0bee12c34d73ea5a327ba104ddbb08a59a93b87fbe4c6377c"
          + "79575e6c225834da53f8dc9625969c0afb654b9e6bd0379509a9c0dc6d1f0be66e823db6e64ef6af28b0b4"
          + "49f5f12eab75bc3eda18dd8cd93324f4fc8fe25eea2ac3314b50d5448f2a184320744f805fd2805dcb31cc"
          + "04dc384843e50ee63ca90fffcf413df03110ecbb39fc4b51b0fe005bf0f006e946ef1813ca13d479b96263"
          + "daf740c9dc62430a365849caabf148331ae588ea4293",
      16);

  public static final String DSA = "DSA-2048";

  private final Provider veilSmith;
  private final Map<String, KeyPair> keys = new HashMap<>();
  private final HexFormat hex = HexFormat.of();

  public Operations(Provider veilSmith) {
    this.veilSmith = veilSmith;
  }

  /** The provider of that name: the VeilSmith instance given, or one installed. */
  public Provider provider(String name) throws NoSuchProviderException {
    Provider p = name.equals(veilSmith.getName()) ? veilSmith : Security.getProvider(name);
    if (p == null) {
      throw new NoSuchProviderException("no provider " + name);
    }
    return p;
  }

  /** P-256, P-384 and P-521 made by SunEC; DSA-2048 a DSA 2048/256 key; each made once. */
  public KeyPair key(String name) throws Exception {
    KeyPair k = keys.get(name);
    if (k == null) {
      KeyPairGenerator g;
      if (name.equals(DSA)) {
        g = KeyPairGenerator.getInstance("DSA", "SUN");
        g.initialize(new DSAParameterSpec(DSA_P, DSA_Q, DSA_G));
      } else {
        g = KeyPairGenerator.getInstance("EC", "SunEC");
        g.initialize(new ECGenParameterSpec("secp" + name.substring(2) + "r1"));
      }
      k = g.generateKeyPair();
      keys.put(name, k);
    }
    return k;
  }

  public static byte[] data(int size, long seed) {
    byte[] b = new byte[size];
    new Random(seed).nextBytes(b);
    return b;
  }

  private static String algorithm(String key) {
    return key.equals(DSA) ? "SHA256withDSA" : "SHA256withECDSA";
  }

  /** The JDK provider that checks every answer: SunEC for ECDSA, SUN for DSA. */
  private static String reference(String key) {
    return key.equals(DSA) ? "SUN" : "SunEC";
  }

  private final Map<String, byte[]> signatures = new HashMap<>();

  /**
   * The reference provider's signature of data, made once: DSA and ECDSA sign with a fresh nonce
   * every time and the time to verify depends on the signature, so every row verifies the same.
   */
  public byte[] signature(String key, byte[] data) throws Exception {
    String id = key + "/" + hex.formatHex(data);
    byte[] made = signatures.get(id);
    if (made == null) {
      Signature s = Signature.getInstance(algorithm(key), reference(key));
      s.initSign(key(key).getPrivate());
      s.update(data);
      made = s.sign();
      signatures.put(id, made);
    }
    return made;
  }

  /** The signature with its last byte, in s, changed: still DER, no longer valid. */
  public static byte[] changed(byte[] signature) {
    byte[] c = signature.clone();
    c[c.length - 1] ^= 1;
    return c;
  }

  public boolean verifies(String key, byte[] data, byte[] signature) throws Exception {
    Signature v = Signature.getInstance(algorithm(key), reference(key));
    v.initVerify(key(key).getPublic());
    v.update(data);
    return signature != null && v.verify(signature);
  }

  public static void require(boolean ok, String what) {
    if (!ok) {
      throw new IllegalStateException("answer check failed: " + what);
    }
  }

  /** The body of op on key at size (bytes of the message or the hex input) as impl does it. */
  public Body body(String op, String key, int size, String impl) throws Exception {
    String[] f = impl.split(" ", 2);
    String via = f[0];
    String provider = f.length > 1 ? f[1] : "";
    String what = op + " " + key + " " + impl;
    return switch (op) {
      case "ecdsaSign", "dsaSign" -> signBody(key, size, via, provider, what);
      case "ecdsaVerify", "dsaVerify" -> verifyBody(key, size, via, provider, what);
      case "isValidPKCS8Bytes", "isValidX509Bytes", "getPublicKeyType", "getPrivateKeyType" ->
          keyBody(op, key, via, provider, what);
      case "bin2hex", "hex2bin" -> hexBody(op, size, via, what);
      default -> throw new IllegalArgumentException("no operation " + op);
    };
  }

  /** One signature per call. */
  @FunctionalInterface
  private interface Signer {
    byte[] sign() throws Exception;
  }

  private Body signBody(String key, int size, String via, String provider, String what)
      throws Exception {
    byte[] data = data(size, size);
    KeyPair pair = key(key);
    byte[] pkcs8 = pair.getPrivate().getEncoded();
    Signer signer;
    if (via.equals("native")) {
      require(!key.equals(DSA), "no native signs with DSA");
      signer = () -> VSECC.ecdsaSignNative(data, pkcs8);
    } else {
      Signature s = Signature.getInstance(algorithm(key), provider(provider));
      switch (via) {
        case "Signature" -> {
          s.initSign(pair.getPrivate());
          signer = () -> {
            s.update(data);
            return s.sign();
          };
        }
        case "Signature+init" -> signer = () -> {
          s.initSign(pair.getPrivate());
          s.update(data);
          return s.sign();
        };
        case "Signature+KeyFactory" -> {
          KeyFactory kf = KeyFactory.getInstance(pair.getPrivate().getAlgorithm(), s.getProvider());
          signer = () -> {
            s.initSign(kf.generatePrivate(new PKCS8EncodedKeySpec(pkcs8)));
            s.update(data);
            return s.sign();
          };
        }
        default -> throw new IllegalArgumentException("no implementation " + what);
      }
    }
    require(verifies(key, data, signer.sign()), what + ": the signature does not verify under "
            + reference(key));
    return Body.of(() -> signer.sign().length);
  }

  /** One verdict per call. */
  @FunctionalInterface
  private interface Verifier {
    boolean verify(byte[] signature) throws Exception;
  }

  private Body verifyBody(String key, int size, String via, String provider, String what)
      throws Exception {
    byte[] data = data(size, size + 1);
    byte[] sig = signature(key, data);
    KeyPair pair = key(key);
    byte[] x509 = pair.getPublic().getEncoded();
    Verifier verifier;
    if (via.equals("native")) {
      require(key.equals(DSA), "no native verifies ECDSA");
      verifier = signature -> {
        boolean[] rst = new boolean[1];
        return VSDSA.dsaVerifyNative(data, signature, x509, rst) && rst[0];
      };
    } else {
      Signature s = Signature.getInstance(algorithm(key), provider(provider));
      switch (via) {
        case "Signature" -> {
          s.initVerify(pair.getPublic());
          verifier = signature -> {
            s.update(data);
            return s.verify(signature);
          };
        }
        case "Signature+init" -> verifier = signature -> {
          s.initVerify(pair.getPublic());
          s.update(data);
          return s.verify(signature);
        };
        case "Signature+KeyFactory" -> {
          KeyFactory kf = KeyFactory.getInstance(pair.getPublic().getAlgorithm(), s.getProvider());
          verifier = signature -> {
            s.initVerify(kf.generatePublic(new X509EncodedKeySpec(x509)));
            s.update(data);
            return s.verify(signature);
          };
        }
        default -> throw new IllegalArgumentException("no implementation " + what);
      }
    }
    require(verifier.verify(sig), what + " rejects " + reference(key) + "'s signature");
    require(!verifier.verify(changed(sig)), what + " takes a changed signature");
    return Body.of(() -> {
      if (!verifier.verify(sig)) {
        throw new IllegalStateException(what + " rejects " + reference(key) + "'s signature");
      }
      return 1;
    });
  }

  private Body keyBody(String op, String key, String via, String provider, String what)
      throws Exception {
    KeyPair pair = key(key);
    boolean isPrivate = op.equals("isValidPKCS8Bytes") || op.equals("getPrivateKeyType");
    byte[] encoded = isPrivate ? pair.getPrivate().getEncoded() : pair.getPublic().getEncoded();
    String algorithm = pair.getPublic().getAlgorithm();
    if (via.equals("KeyFactory")) {
      KeyFactory kf = KeyFactory.getInstance(algorithm, provider(provider));
      // The key escapes: its algorithm is a constant, and a C2 that inlines the whole decode
      // may otherwise drop what only built the key's fields, more in one VM than the next.
      Engine.Op decode = isPrivate
          ? () -> Engine.escape(kf.generatePrivate(new PKCS8EncodedKeySpec(encoded)))
                      .getAlgorithm().length()
          : () -> Engine.escape(kf.generatePublic(new X509EncodedKeySpec(encoded)))
                      .getAlgorithm().length();
      require(decode.run() == algorithm.length(), what);
      return Body.of(decode);
    }
    if (!via.equals("native")) {
      throw new IllegalArgumentException("no implementation " + what);
    }
    String type = isPrivate ? VSAsymKeyFactory.ECC_PRIVATE : VSAsymKeyFactory.DSA_PUBLIC;
    Engine.Op call = switch (op) {
      case "isValidPKCS8Bytes" -> () -> VSECCPrivateKey.isValidPKCS8Bytes(encoded) ? 1 : 0;
      case "isValidX509Bytes" -> () -> VSDSAPublicKey.isValidX509Bytes(encoded) ? 1 : 0;
      case "getPublicKeyType" -> () -> VSAsymKeyFactory.getPublicKeyType(encoded).length();
      default -> () -> VSAsymKeyFactory.getPrivateKeyType(encoded).length();
    };
    require(call.run() == (op.startsWith("get") ? type.length() : 1), what);
    if (op.startsWith("get")) {
      require((isPrivate ? VSAsymKeyFactory.getPrivateKeyType(encoded)
                         : VSAsymKeyFactory.getPublicKeyType(encoded))
                  .equals(type),
          what);
    }
    return Body.of(call);
  }

  private Body hexBody(String op, int size, String via, String what) {
    byte[] bin = data(size, 7L * size);
    String text = hex.formatHex(bin);
    boolean encode = op.equals("bin2hex");
    Engine.Op call = switch (via) {
      case "native" -> encode ? () -> VSHex.bin2hex(bin).length() : () -> VSHex.hex2bin(text).length;
      case "HexFormat" ->
          encode ? () -> hex.formatHex(bin).length() : () -> hex.parseHex(text).length;
      default -> throw new IllegalArgumentException("no implementation " + what);
    };
    if (via.equals("native")) {
      require(encode ? VSHex.bin2hex(bin).equals(text) : Arrays.equals(VSHex.hex2bin(text), bin),
          what);
    }
    return Body.of(call);
  }
}
