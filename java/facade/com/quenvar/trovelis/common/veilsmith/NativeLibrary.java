package com.quenvar.trovelis.common.veilsmith;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Optional;
import java.util.stream.Stream;

/**
 * Loads libveilsmith_jni.so once for every class of the facade, and keeps the outcome so that a
 * caller can ask for it without touching a class whose initialisation has already failed.
 */
public final class NativeLibrary {
  /** The name that {@code System.loadLibrary} takes. */
  public static final String NAME = "veilsmith_jni";

  private static final UnsatisfiedLinkError FAILURE = load();

  private NativeLibrary() {}

  private static UnsatisfiedLinkError load() {
    try {
      System.loadLibrary(NAME);
      return null;
    } catch (UnsatisfiedLinkError e) {
      return e;
    }
  }

  /**
   * Touching this method loads the library once. Every facade class that touches it afterwards
   * fails with the first error itself, not with a NoClassDefFoundError that has lost it.
   */
  static void ensureLoaded() {
    if (FAILURE != null) {
      throw FAILURE;
    }
  }

  /** Loads the library if nobody has yet; the error if it did not load. */
  public static Optional<UnsatisfiedLinkError> loadFailure() {
    return Optional.ofNullable(FAILURE);
  }

  /**
   * The file the library was mapped from, as this process's memory map names it; empty when it
   * did not load, the map is not readable (not Linux) or the file was replaced since.
   */
  public static Optional<Path> file() {
    if (FAILURE != null) {
      return Optional.empty();
    }
    String suffix = "/" + System.mapLibraryName(NAME);
    // A line is "address perms offset dev inode path"; the path is the only field with a slash.
    try (Stream<String> lines = Files.lines(Path.of("/proc/self/maps"))) {
      return lines.filter(line -> line.endsWith(suffix))
          .map(line -> Path.of(line.substring(line.indexOf('/'))))
          .findFirst();
    } catch (IOException | UncheckedIOException | SecurityException e) {
      return Optional.empty();
    }
  }
}
