package com.quenvar.trovelis.jvmtest;

import com.quenvar.trovelis.common.veilsmith.VSAsymKeyFactory;
import com.quenvar.trovelis.common.veilsmith.VSDSA;
import com.quenvar.trovelis.common.veilsmith.VSDSAPublicKey;
import com.quenvar.trovelis.common.veilsmith.VSECC;
import com.quenvar.trovelis.common.veilsmith.VSECCPrivateKey;
import com.quenvar.trovelis.common.veilsmith.VSHex;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;

/**
 * Makes one native call in a VM of its own, so that the parent sees exactly the log lines of
 * that call on this process's stderr. The first argument names the native by its method;
 * the others are files holding the inputs, or "null".
 *
 * <pre>
 *   dsaVerifyNative DATA SIG KEY RST      RST: null, or one letter per element, t or f
 *   ecdsaSignNative DATA KEY
 *   isValidPKCS8Bytes KEY | isValidX509Bytes KEY | getPublicKeyType KEY | getPrivateKeyType KEY
 *   bin2hex BIN | hex2bin TEXT
 * </pre>
 *
 * It prints what the call returned on stdout.
 */
public final class LogDriver {
  private LogDriver() {}

  public static void main(String[] args) throws IOException {
    String result;
    switch (args[0]) {
      case "dsaVerifyNative": {
        boolean[] rst = rst(args[4]);
        boolean ok = VSDSA.dsaVerifyNative(bytes(args[1]), bytes(args[2]), bytes(args[3]), rst);
        result = ok + " " + (rst == null ? "null" : Arrays.toString(rst));
        break;
      }
      case "ecdsaSignNative":
        result = String.valueOf(VSECC.ecdsaSignNative(bytes(args[1]), bytes(args[2])) != null);
        break;
      case "isValidPKCS8Bytes":
        result = String.valueOf(VSECCPrivateKey.isValidPKCS8Bytes(bytes(args[1])));
        break;
      case "isValidX509Bytes":
        result = String.valueOf(VSDSAPublicKey.isValidX509Bytes(bytes(args[1])));
        break;
      case "getPublicKeyType":
        result = VSAsymKeyFactory.getPublicKeyType(bytes(args[1]));
        break;
      case "getPrivateKeyType":
        result = VSAsymKeyFactory.getPrivateKeyType(bytes(args[1]));
        break;
      case "bin2hex":
        result = VSHex.bin2hex(bytes(args[1]));
        break;
      case "hex2bin": {
        byte[] text = bytes(args[1]);
        byte[] out = VSHex.hex2bin(text == null ? null : new String(text, StandardCharsets.UTF_8));
        result = out == null ? "null" : Arrays.toString(out);
        break;
      }
      default:
        throw new IllegalArgumentException("no call of the native " + args[0]);
    }
    System.out.println("result: " + result);
  }

  private static byte[] bytes(String arg) throws IOException {
    return arg.equals("null") ? null : Files.readAllBytes(Path.of(arg));
  }

  private static boolean[] rst(String arg) {
    if (arg.equals("null")) {
      return null;
    }
    boolean[] out = new boolean[arg.length()];
    for (int i = 0; i < out.length; i++) {
      out[i] = arg.charAt(i) == 't';
    }
    return out;
  }
}
