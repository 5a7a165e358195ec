package com.quenvar.trovelis.providertest;

import static org.junit.jupiter.api.Assertions.assertDoesNotThrow;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.quenvar.trovelis.provider.VeilSmithProvider;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Optional;
import org.junit.jupiter.api.Test;

/**
 * What a program that asks before it signs learns in a VM where the library loads. The VM without
 * it is {@link ChildVmTest#missingLibrary}.
 */
class AvailabilityTest {
  @Test
  void loadedFromTheLibraryPath() throws Exception {
    assertTrue(VeilSmithProvider.isAvailable());
    assertDoesNotThrow(VeilSmithProvider::checkAvailable);
    assertEquals(Optional.empty(), VeilSmithProvider.loadFailure());
    Path file = VeilSmithProvider.nativeLibraryFile().orElseThrow();
    assertTrue(file.isAbsolute(), file.toString());
    assertTrue(Files.isSameFile(
                   Path.of(System.getProperty("java.library.path"), "libveilsmith_jni.so"), file),
        file.toString());
  }
}
