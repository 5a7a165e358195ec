package com.quenvar.trovelis.vmtest;

import com.google.gson.Gson;
import com.google.gson.GsonBuilder;
import com.google.gson.JsonParseException;
import com.google.gson.TypeAdapter;
import com.google.gson.stream.JsonReader;
import com.google.gson.stream.JsonWriter;
import java.io.IOException;
import java.io.Reader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.HexFormat;
import java.util.List;

/**
 * A Wycheproof signature-verification file as Gson reads it: the fields the runs use, hex strings
 * as bytes. Fields the records do not name are skipped. DSA and ECDSA files share the shape, DER
 * and P1363 ones too ({@code schema} tells them apart: "..._p1363_verify_schema_v1.json").
 */
public record WycheproofFile(
    String algorithm, String schema, int numberOfTests, List<Group> testGroups) {
  /** One key and the vectors checked against it. */
  public record Group(byte[] publicKeyDer, String sha, List<Vector> tests) {}

  /**
   * One vector; {@code result} is "valid", "invalid" or "acceptable", {@code flags} name what the
   * vector tests (e.g. "BerEncodedSignature", "ModifiedInteger").
   */
  public record Vector(
      int tcId, String comment, List<String> flags, byte[] msg, byte[] sig, String result) {}

  private static final TypeAdapter<byte[]> HEX = new TypeAdapter<byte[]>() {
    @Override
    public void write(JsonWriter out, byte[] value) throws IOException {
      out.value(HexFormat.of().formatHex(value));
    }

    @Override
    public byte[] read(JsonReader in) throws IOException {
      String text = in.nextString();
      try {
        return HexFormat.of().parseHex(text);
      } catch (IllegalArgumentException e) {
        throw new JsonParseException("not hex at " + in.getPath() + ": " + text, e);
      }
    }
  }.nullSafe();

  private static final Gson GSON =
      new GsonBuilder().registerTypeAdapter(byte[].class, HEX).create();

  public static WycheproofFile read(Path file) throws IOException {
    WycheproofFile parsed;
    try (Reader in = Files.newBufferedReader(file, StandardCharsets.UTF_8)) {
      parsed = GSON.fromJson(in, WycheproofFile.class);
    }
    if (parsed == null || parsed.algorithm() == null || parsed.testGroups() == null) {
      throw new IOException(file + ": no algorithm or testGroups");
    }
    return parsed;
  }

  /** Whether the signatures are r||s rather than DER. */
  public boolean p1363() {
    return schema != null && schema.contains("p1363");
  }

  /** Every vector of every group, as the file lists them. */
  public int vectorCount() {
    return testGroups.stream().mapToInt(g -> g.tests() == null ? 0 : g.tests().size()).sum();
  }
}
