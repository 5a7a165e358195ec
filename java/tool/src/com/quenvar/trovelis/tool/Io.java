package com.quenvar.trovelis.tool;

import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.file.AtomicMoveNotSupportedException;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.attribute.PosixFilePermissions;

/** Reading inputs and writing outputs so that a failure never leaves half a file behind. */
final class Io {
  private Io() {}

  /** The whole file, or the whole of stdin when {@code path} is null or "-". */
  static byte[] read(String path, String what) throws ToolFailure {
    if (path == null || path.equals("-")) {
      try {
        return System.in.readAllBytes();
      } catch (IOException e) {
        throw ToolFailure.badInput("cannot read " + what + " from stdin: " + e.getMessage());
      }
    }
    Path p = Path.of(path);
    if (Files.isDirectory(p)) {
      throw ToolFailure.badInput("cannot read " + what + " " + path + ": is a directory");
    }
    try {
      return Files.readAllBytes(p);
    } catch (NoSuchFileException e) {
      throw ToolFailure.badInput("cannot read " + what + " " + path + ": no such file");
    } catch (IOException | SecurityException e) {
      throw ToolFailure.badInput("cannot read " + what + " " + path + ": " + e.getMessage());
    }
  }

  /**
   * Writes {@code bytes} to {@code path}, or to stdout when it is null or "-". A file is written
   * beside its final name and renamed into place, so readers see the old file or the whole new
   * one.
   */
  static void write(String path, byte[] bytes, String what) throws ToolFailure {
    if (path == null || path.equals("-")) {
      try {
        // System.out is a PrintStream, which hides write errors; stdout itself does not.
        OutputStream out = new FileOutputStream(FileDescriptor.out);
        out.write(bytes);
        out.flush();
      } catch (IOException e) {
        throw ToolFailure.badInput("cannot write " + what + " to stdout: " + e.getMessage());
      }
      return;
    }
    Path target = Path.of(path).toAbsolutePath();
    Path dir = target.getParent();
    Path tmp = null;
    try {
      tmp = Files.createTempFile(dir, "." + target.getFileName() + ".", ".tmp");
      Files.write(tmp, bytes);
      try {
        Files.setPosixFilePermissions(tmp, PosixFilePermissions.fromString("rw-r--r--"));
      } catch (UnsupportedOperationException e) {
        // A file system without POSIX modes keeps what createTempFile gave.
      }
      try {
        Files.move(
            tmp, target, StandardCopyOption.ATOMIC_MOVE, StandardCopyOption.REPLACE_EXISTING);
      } catch (AtomicMoveNotSupportedException e) {
        Files.move(tmp, target, StandardCopyOption.REPLACE_EXISTING);
      }
      tmp = null;
    } catch (IOException | SecurityException e) {
      throw ToolFailure.badInput("cannot write " + what + " " + path + ": " + describe(e));
    } finally {
      if (tmp != null) {
        try {
          Files.deleteIfExists(tmp);
        } catch (IOException e) {
          System.err.println("veilsmith: could not remove " + tmp + ": " + e.getMessage());
        }
      }
    }
  }

  private static String describe(Exception e) {
    if (e instanceof NoSuchFileException) {
      return "no such directory";
    }
    if (e instanceof java.nio.file.AccessDeniedException) {
      return "permission denied";
    }
    return e.getMessage();
  }
}
