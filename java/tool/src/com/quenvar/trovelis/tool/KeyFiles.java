package com.quenvar.trovelis.tool;

import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Base64;
import java.util.List;

/**
 * Key files as DER or PEM. PEM armour is stripped here, so the natives only ever see DER:
 * "PRIVATE KEY" (PKCS#8) for private keys, "PUBLIC KEY" (X.509 SubjectPublicKeyInfo) for public
 * ones.
 */
final class KeyFiles {
  enum Kind {
    PUBLIC("PUBLIC KEY", "X.509 public key"),
    PRIVATE("PRIVATE KEY", "PKCS#8 private key");

    final String label;
    final String description;

    Kind(String label, String description) {
      this.label = label;
      this.description = description;
    }
  }

  private static final String BEGIN = "-----BEGIN ";
  private static final String END = "-----END ";
  private static final String DASHES = "-----";

  private KeyFiles() {}

  static byte[] read(String path, Kind kind) throws ToolFailure {
    return decode(Io.read(path, "key file"), path, kind);
  }

  /** DER as it is; PEM decoded from the first block that carries {@code kind}'s label. */
  static byte[] decode(byte[] file, String path, Kind kind) throws ToolFailure {
    String text = new String(file, StandardCharsets.ISO_8859_1);
    if (!text.contains(BEGIN)) {
      return file;
    }
    List<String> labels = new ArrayList<>();
    int at = 0;
    while ((at = text.indexOf(BEGIN, at)) >= 0) {
      int labelEnd = text.indexOf(DASHES, at + BEGIN.length());
      if (labelEnd < 0) {
        break;
      }
      String label = text.substring(at + BEGIN.length(), labelEnd);
      int bodyStart = labelEnd + DASHES.length();
      String endLine = END + label + DASHES;
      int bodyEnd = text.indexOf(endLine, bodyStart);
      if (bodyEnd < 0) {
        throw ToolFailure.badInput(path + ": PEM block \"" + label + "\" has no END line");
      }
      if (label.equals(kind.label)) {
        String body = text.substring(bodyStart, bodyEnd);
        if (body.contains(":")) {
          throw ToolFailure.badInput(path + ": PEM block has headers; encrypted keys are not read");
        }
        try {
          return Base64.getMimeDecoder().decode(body.strip());
        } catch (IllegalArgumentException e) {
          throw ToolFailure.badInput(path + ": PEM body is not base64: " + e.getMessage());
        }
      }
      labels.add(label);
      at = bodyEnd + endLine.length();
    }
    String hint = "";
    if (kind == Kind.PRIVATE
        && (labels.contains("EC PRIVATE KEY") || labels.contains("DSA PRIVATE KEY")
            || labels.contains("ENCRYPTED PRIVATE KEY"))) {
      hint = "; convert it with: openssl pkcs8 -topk8 -nocrypt -in KEY -out KEY.pk8";
    }
    throw ToolFailure.badInput(path + ": no PEM \"" + kind.label + "\" block (" + kind.description
        + ") among " + (labels.isEmpty() ? "none" : String.join(", ", labels)) + hint);
  }
}
