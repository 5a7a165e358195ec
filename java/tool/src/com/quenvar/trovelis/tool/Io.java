package com.quenvar.trovelis.tool;

import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.file.AtomicMoveNotSupportedException;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.attribute.BasicFileAttributes;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.List;

/** Reading inputs and writing outputs so that a failure never leaves half a file behind. */
final class Io {
  /** The JDK's own bound for one array, which its readAllBytes also keeps to. */
  private static final int MAX_ARRAY = Integer.MAX_VALUE - 8;
  /**
   * Well under half of G1's smallest region: a larger array takes whole regions of its own, and a
   * small heap would run out of them long before the limit.
   */
  private static final int MAX_CHUNK = 1 << 18;

  private Io() {}

  /**
   * The largest input that can be read at all: what one array holds, and for a file the heap,
   * since a file is read into one array of its size; for a stream half the heap, since its chunks
   * are joined into a copy. A command that makes more of its input may run out of memory within
   * it.
   */
  private static long limit(boolean stream) {
    long heap = Runtime.getRuntime().maxMemory();
    return Math.min(MAX_ARRAY, stream ? heap / 2 : heap);
  }

  /**
   * The whole file, or the whole of stdin when {@code path} is null or "-"; refused with exit 2
   * before it is read, or as soon as the limit is passed, when it is larger than can be held.
   */
  static byte[] read(String path, String what) throws ToolFailure {
    if (path == null || path.equals("-")) {
      try {
        return readBounded(System.in, what, "from stdin");
      } catch (IOException e) {
        throw ToolFailure.badInput("cannot read " + what + " from stdin: " + e.getMessage());
      }
    }
    Path p = Path.of(path);
    try {
      BasicFileAttributes file = Files.readAttributes(p, BasicFileAttributes.class);
      if (file.isDirectory()) {
        throw ToolFailure.badInput("cannot read " + what + " " + path + ": is a directory");
      }
      if (!file.isRegularFile()) {
        // A pipe or a device says nothing of its size until it has been read.
        try (InputStream in = Files.newInputStream(p)) {
          return readBounded(in, what, path);
        }
      }
      if (file.size() > limit(false)) {
        throw tooLarge(what, path, file.size(), limit(false));
      }
      return Files.readAllBytes(p);
    } catch (NoSuchFileException e) {
      throw ToolFailure.badInput("cannot read " + what + " " + path + ": no such file");
    } catch (IOException | SecurityException e) {
      throw ToolFailure.badInput("cannot read " + what + " " + path + ": " + e.getMessage());
    }
  }

  /**
   * All of {@code in}, read in growing chunks that are joined at the end, so that the reading
   * stops one byte past the limit rather than when the heap runs out.
   */
  private static byte[] readBounded(InputStream in, String what, String source)
      throws IOException, ToolFailure {
    long limit = limit(true);
    List<byte[]> chunks = new ArrayList<>();
    long total = 0;
    int size = 8192;
    while (true) {
      byte[] chunk = new byte[(int) Math.min(size, limit - total + 1)];
      int n = in.readNBytes(chunk, 0, chunk.length);
      total += n;
      if (total > limit) {
        throw tooLarge(what, source, -1, limit);
      }
      if (n < chunk.length) {
        byte[] all = new byte[(int) total];
        int at = 0;
        for (byte[] c : chunks) {
          System.arraycopy(c, 0, all, at, c.length);
          at += c.length;
        }
        System.arraycopy(chunk, 0, all, at, n);
        return all;
      }
      chunks.add(chunk);
      size = Math.min(size * 2, MAX_CHUNK);
    }
  }

  /** {@code size} is -1 for a stream, which is left unread past the limit. */
  private static ToolFailure tooLarge(String what, String source, long size, long limit) {
    String bound;
    if (limit == MAX_ARRAY) {
      bound = "the most one Java array holds";
    } else {
      bound = (size < 0 ? "half the Java heap" : "the Java heap")
          + "; -Xmx in VEILSMITH_JAVA_OPTS sets the heap";
    }
    return ToolFailure.badInput("cannot read " + what + " " + source + ": "
        + (size >= 0 ? size + " bytes, " : "") + "more than the " + limit
        + " bytes the tool can read (" + bound + ")");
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
