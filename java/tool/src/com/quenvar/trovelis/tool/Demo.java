package com.quenvar.trovelis.tool;

import com.quenvar.trovelis.common.veilsmith.VSAsymKeyFactory;
import com.quenvar.trovelis.common.veilsmith.VSDSA;
import com.quenvar.trovelis.common.veilsmith.VSDSAPublicKey;
import com.quenvar.trovelis.common.veilsmith.VSECC;
import com.quenvar.trovelis.common.veilsmith.VSECCPrivateKey;
import com.quenvar.trovelis.common.veilsmith.VSHex;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.security.GeneralSecurityException;
import java.security.KeyPair;
import java.security.KeyPairGenerator;
import java.security.Signature;
import java.security.spec.ECGenParameterSpec;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HexFormat;
import java.util.List;

/**
 * Keys from the JDK, every native called on them, and a table of what each did. The JDK is the
 * judge: it signs what the native verifies and verifies what the native signs.
 */
final class Demo {
  private record Row(String nativeName, String input, String result, boolean ok) {}

  private Demo() {}

  static boolean run(PrintStream out) throws ToolFailure {
    KeyPair dsa;
    KeyPair ec;
    byte[] data = "veilsmith demo: a message to sign".getBytes(StandardCharsets.UTF_8);
    byte[] dsaSignature;
    try {
      KeyPairGenerator dsaGen = KeyPairGenerator.getInstance("DSA");
      dsaGen.initialize(2048);
      dsa = dsaGen.generateKeyPair();
      KeyPairGenerator ecGen = KeyPairGenerator.getInstance("EC");
      ecGen.initialize(new ECGenParameterSpec("secp256r1"));
      ec = ecGen.generateKeyPair();
      Signature signer = Signature.getInstance("SHA256withDSA");
      signer.initSign(dsa.getPrivate());
      signer.update(data);
      dsaSignature = signer.sign();
    } catch (GeneralSecurityException e) {
      throw new ToolFailure(Main.EXIT_INTERNAL, "the JDK could not make the demo keys: " + e);
    }
    byte[] dsaPublic = dsa.getPublic().getEncoded();
    byte[] ecPrivate = ec.getPrivate().getEncoded();
    byte[] ecPublic = ec.getPublic().getEncoded();
    byte[] tampered = data.clone();
    tampered[0] ^= 1;

    List<Row> rows = new ArrayList<>();
    boolean valid = VSECCPrivateKey.isValidPKCS8Bytes(ecPrivate);
    rows.add(new Row("VSECCPrivateKey.isValidPKCS8Bytes",
        "EC P-256 PKCS#8 (" + ecPrivate.length + " B)", String.valueOf(valid), valid));
    valid = VSDSAPublicKey.isValidX509Bytes(dsaPublic);
    rows.add(new Row("VSDSAPublicKey.isValidX509Bytes",
        "DSA 2048 X.509 (" + dsaPublic.length + " B)", String.valueOf(valid), valid));
    valid = VSDSAPublicKey.isValidX509Bytes(ecPublic);
    rows.add(new Row(
        "VSDSAPublicKey.isValidX509Bytes", "EC P-256 X.509", String.valueOf(valid), !valid));

    String type = VSAsymKeyFactory.getPublicKeyType(dsaPublic);
    rows.add(new Row("VSAsymKeyFactory.getPublicKeyType", "DSA 2048 X.509", type,
        VSAsymKeyFactory.DSA_PUBLIC.equals(type)));
    type = VSAsymKeyFactory.getPrivateKeyType(ecPrivate);
    rows.add(new Row("VSAsymKeyFactory.getPrivateKeyType", "EC P-256 PKCS#8", type,
        VSAsymKeyFactory.ECC_PRIVATE.equals(type)));

    byte[] ecSignature = VSECC.ecdsaSignNative(data, ecPrivate);
    rows.add(new Row("VSECC.ecdsaSignNative", data.length + " B message, EC key",
        ecSignature == null ? "null" : ecSignature.length + " B DER signature",
        ecSignature != null && jdkVerifiesEcdsa(ec, data, ecSignature)));

    boolean[] rst = {false};
    boolean done = VSDSA.dsaVerifyNative(data, dsaSignature, dsaPublic, rst);
    rows.add(new Row("VSDSA.dsaVerifyNative", "JDK SHA256withDSA signature",
        done + ", rst[0]=" + rst[0], done && rst[0]));
    rst[0] = true;
    done = VSDSA.dsaVerifyNative(tampered, dsaSignature, dsaPublic, rst);
    rows.add(new Row("VSDSA.dsaVerifyNative", "same signature, message changed",
        done + ", rst[0]=" + rst[0], done && !rst[0]));

    byte[] bin = Arrays.copyOf(dsaSignature, 8);
    String hex = VSHex.bin2hex(bin);
    rows.add(new Row("VSHex.bin2hex", "8 bytes", String.valueOf(hex),
        HexFormat.of().formatHex(bin).equals(hex)));
    byte[] back = VSHex.hex2bin(hex == null ? "" : hex.toUpperCase(java.util.Locale.ROOT));
    rows.add(new Row("VSHex.hex2bin", "the same, upper case",
        back == null ? "null" : back.length + " bytes", Arrays.equals(bin, back)));
    back = VSHex.hex2bin("0xzz");
    rows.add(new Row("VSHex.hex2bin", "\"0xzz\"", back == null ? "null" : "bytes", back == null));

    print(out, rows);
    return rows.stream().allMatch(Row::ok);
  }

  private static boolean jdkVerifiesEcdsa(KeyPair pair, byte[] data, byte[] signature) {
    try {
      Signature verifier = Signature.getInstance("SHA256withECDSA");
      verifier.initVerify(pair.getPublic());
      verifier.update(data);
      return verifier.verify(signature);
    } catch (GeneralSecurityException e) {
      return false;
    }
  }

  private static void print(PrintStream out, List<Row> rows) {
    String[] head = {"native", "input", "result", "ok?"};
    int[] width = {head[0].length(), head[1].length(), head[2].length()};
    for (Row r : rows) {
      width[0] = Math.max(width[0], r.nativeName().length());
      width[1] = Math.max(width[1], r.input().length());
      width[2] = Math.max(width[2], r.result().length());
    }
    String format = "%-" + width[0] + "s  %-" + width[1] + "s  %-" + width[2] + "s  %s%n";
    out.printf(format, (Object[]) head);
    out.printf(format, "-".repeat(width[0]), "-".repeat(width[1]), "-".repeat(width[2]), "---");
    int good = 0;
    for (Row r : rows) {
      out.printf(format, r.nativeName(), r.input(), r.result(), r.ok() ? "yes" : "NO");
      good += r.ok() ? 1 : 0;
    }
    out.printf("%d of %d behaved%n", good, rows.size());
  }
}
