package com.quenvar.trovelis.jvmtest;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;

import com.quenvar.trovelis.common.veilsmith.VSHex;
import java.util.HexFormat;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

class HexTest {
  private static final HexFormat LOWER = HexFormat.of();
  private static final HexFormat UPPER = HexFormat.of().withUpperCase();

  static Stream<Integer> sizes() {
    return Stream.of(0, 1, 2, 255, 256, 4096, 1 << 20);
  }

  @ParameterizedTest(name = "{0} bytes")
  @MethodSource("sizes")
  void bothDirectionsAgreeWithHexFormat(int size) {
    byte[] bin = TestKeys.bytes(size, 1000 + size);
    String hex = VSHex.bin2hex(bin.clone());
    assertEquals(LOWER.formatHex(bin), hex);
    assertArrayEquals(bin, VSHex.hex2bin(hex));
    assertArrayEquals(bin, VSHex.hex2bin(UPPER.formatHex(bin)));
  }

  @Test
  void everyByteValue() {
    byte[] all = new byte[256];
    for (int i = 0; i < all.length; i++) {
      all[i] = (byte) i;
    }
    assertEquals(LOWER.formatHex(all), VSHex.bin2hex(all));
    for (int i = 0; i < 256; i++) {
      byte[] one = {(byte) i};
      String lower = LOWER.formatHex(one);
      assertEquals(lower, VSHex.bin2hex(one), "byte " + i);
      assertArrayEquals(one, VSHex.hex2bin(lower), lower);
      assertArrayEquals(one, VSHex.hex2bin(UPPER.formatHex(one)), UPPER.formatHex(one));
    }
  }

  @Test
  void mixedCase() {
    assertArrayEquals(new byte[] {(byte) 0xab, (byte) 0xcd, (byte) 0xef}, VSHex.hex2bin("aBcDeF"));
    assertArrayEquals(new byte[] {(byte) 0xfa, 0x09}, VSHex.hex2bin("Fa09"));
  }

  @Test
  void emptyTextGivesAnEmptyArrayNotNull() {
    byte[] out = VSHex.hex2bin("");
    assertNotNull(out);
    assertEquals(0, out.length);
    assertEquals("", VSHex.bin2hex(new byte[0]));
  }

  static Stream<Arguments> rejectedTexts() {
    return Stream.of(Arguments.of("odd length", "abc"), Arguments.of("one digit", "a"),
        Arguments.of("non-hex letter", "0g"), Arguments.of("non-hex punctuation", "0:"),
        Arguments.of("leading blank", " 00"), Arguments.of("trailing blank", "00 "),
        Arguments.of("inner blank", "00 11"), Arguments.of("newline", "00\n"),
        Arguments.of("0x prefix", "0x00"), Arguments.of("minus sign", "-1"),
        Arguments.of("e acute", "\u00e9"), Arguments.of("e acute among digits", "00\u00e900"),
        Arguments.of("fullwidth digits", "\uff10\uff10"),
        Arguments.of("embedded U+0000", "00\u000000"), Arguments.of("U+0000 alone", "\u0000"),
        Arguments.of("supplementary char", "00\ud83d\ude0000"),
        Arguments.of("lone surrogate", "\ud83d0"));
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("rejectedTexts")
  void rejectedTextGivesNull(String name, String text) {
    assertNull(VSHex.hex2bin(text), name);
  }

  @Test
  void nullArguments() {
    assertNull(VSHex.bin2hex(null));
    assertNull(VSHex.hex2bin(null));
  }
}
