package com.quenvar.trovelis.providertest;

import static org.junit.jupiter.api.Assertions.assertDoesNotThrow;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.quenvar.trovelis.provider.VeilSmithProvider;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.Optional;
import java.util.stream.Collectors;
import org.junit.jupiter.api.Test;

/**
 * What a program that asks before it signs learns in a VM where both libraries load and the
 * self-tests pass. The VMs without them are {@link ChildVmTest}'s.
 */
class AvailabilityTest {
  @Test
  void loadedFromTheLibraryPath() throws Exception {
    assertTrue(VeilSmithProvider.isAvailable());
    assertDoesNotThrow(VeilSmithProvider::checkAvailable);
    assertEquals(Optional.empty(), VeilSmithProvider.loadFailure());
    Path libraries = Path.of(System.getProperty("java.library.path"));
    Path file = VeilSmithProvider.nativeLibraryFile().orElseThrow();
    assertTrue(file.isAbsolute(), file.toString());
    assertTrue(Files.isSameFile(libraries.resolve("libveilsmith_jni.so"), file), file.toString());
    // Both JNI libraries, each once, from that folder.
    for (String name : List.of("libveilsmith_jni.so", "libveilsmith_provider_jni.so")) {
      List<Path> mapped = Files.readAllLines(Path.of("/proc/self/maps"))
                              .stream()
                              .filter(line -> line.endsWith("/" + name))
                              .map(line -> Path.of(line.substring(line.indexOf('/'))))
                              .distinct()
                              .collect(Collectors.toList());
      assertEquals(1, mapped.size(), name + ": " + mapped);
      assertTrue(Files.isSameFile(libraries.resolve(name), mapped.get(0)), mapped.toString());
    }
  }
}
