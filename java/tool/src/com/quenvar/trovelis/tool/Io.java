package com.quenvar.trovelis.tool;

import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;
import java.nio.file.AccessDeniedException;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.FileSystemException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.BasicFileAttributes;
import java.nio.file.attribute.PosixFileAttributes;
import java.util.Locale;
import java.util.concurrent.ThreadLocalRandom;

/** Reading inputs and writing outputs so that a failure never leaves half a file behind. */
final class Io {
  /** The JDK's own bound for one array, which its readAllBytes also keeps to. */
  private static final int MAX_ARRAY = Integer.MAX_VALUE - 8;

  /**
   * Set by the launcher: Java cannot ask whether its stdout is a terminal (System.console() also
   * asks about stdin, and from JDK 22 not even that).
   */
  private static final String TERMINAL_PROPERTY = "veilsmith.stdout.terminal";

  /** Stdout itself, unbuffered: PrintStream and PrintWriter keep its write errors to themselves. */
  static final Stdout STDOUT = new Stdout(new FileOutputStream(FileDescriptor.out));

  private Io() {}

  /** Stdout that remembers its first failure, for what picocli prints through a PrintWriter. */
  static final class Stdout extends OutputStream {
    private final OutputStream out;
    private IOException failure;

    Stdout(OutputStream out) {
      this.out = out;
    }

    @Override
    public void write(int b) throws IOException {
      write(new byte[] {(byte) b}, 0, 1);
    }

    @Override
    public void write(byte[] b, int off, int len) throws IOException {
      try {
        out.write(b, off, len);
      } catch (IOException e) {
        if (failure == null) {
          failure = e;
        }
        throw e;
      }
    }

    IOException failure() {
      return failure;
    }
  }

  static boolean stdoutIsTerminal() {
    return Boolean.getBoolean(TERMINAL_PROPERTY);
  }

  /**
   * The largest input that can be read at all: what one array holds, and for a file the heap,
   * since a file is read into one array of its size; for a stream a third of the heap, since
   * readNBytes joins its parts into a copy, and both must fit before the byte past the limit can
   * be seen. A command that makes more of its input may run out of memory within it.
   */
  private static long limit(boolean stream) {
    long heap = Runtime.getRuntime().maxMemory();
    return Math.min(MAX_ARRAY, stream ? heap / 3 : heap);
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
        throw ToolFailure.badInput("cannot read " + what + " from stdin: " + reason(e, false));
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
    } catch (IOException | SecurityException e) {
      throw ToolFailure.badInput("cannot read " + what + " " + path + ": " + reason(e, false));
    }
  }

  /** All of {@code in}, read no further than one byte past the limit. */
  private static byte[] readBounded(InputStream in, String what, String source)
      throws IOException, ToolFailure {
    long limit = limit(true);
    byte[] all = in.readNBytes((int) limit);
    if (all.length == limit && in.read() >= 0) {
      throw tooLarge(what, source, -1, limit);
    }
    return all;
  }

  /** {@code size} is -1 for a stream, which is left unread past the limit. */
  private static ToolFailure tooLarge(String what, String source, long size, long limit) {
    String bound;
    if (limit == MAX_ARRAY) {
      bound = "the most one Java array holds";
    } else {
      bound = (size < 0 ? "a third of the Java heap" : "the Java heap")
          + "; -Xmx in VEILSMITH_JAVA_OPTS sets the heap";
    }
    return ToolFailure.badInput("cannot read " + what + " " + source + ": "
        + (size >= 0 ? size + " bytes, " : "") + "more than the " + limit
        + " bytes the tool can read (" + bound + ")");
  }

  /**
   * Writes {@code bytes} to {@code path}, or to stdout when it is null or "-"; a failure is 3. A
   * file is written beside its final name and renamed into place, so readers see the old file or
   * the whole new one.
   */
  static void write(String path, byte[] bytes, String what) throws ToolFailure {
    if (path == null || path.equals("-")) {
      try {
        STDOUT.write(bytes);
      } catch (IOException e) {
        throw new ToolFailure(
            Main.EXIT_INTERNAL, "cannot write " + what + " to stdout: " + reason(e, true));
      }
      return;
    }
    Path target = Path.of(path);
    Path tmp = null;
    try {
      Path absolute = target.toAbsolutePath();
      FileChannel out = null;
      while (out == null) {
        Path name = absolute.resolveSibling("." + absolute.getFileName() + "."
            + Long.toUnsignedString(ThreadLocalRandom.current().nextLong(), 36) + ".tmp");
        try {
          out = FileChannel.open(name, StandardOpenOption.CREATE_NEW, StandardOpenOption.WRITE);
          tmp = name;
        } catch (FileAlreadyExistsException e) {
          // Someone else's; draw another name.
        }
      }
      try (FileChannel opened = out) {
        keepMode(target, tmp);
        ByteBuffer buffer = ByteBuffer.wrap(bytes);
        while (buffer.hasRemaining()) {
          opened.write(buffer);
        }
        // The rename must not reach the disk before the bytes it names.
        opened.force(true);
      }
      // rename(2), which refuses to put a file in a directory's place, empty or not.
      Files.move(tmp, target, StandardCopyOption.ATOMIC_MOVE);
      tmp = null;
    } catch (IOException | SecurityException e) {
      throw new ToolFailure(
          Main.EXIT_INTERNAL, "cannot write " + what + " " + path + ": " + reason(e, true));
    } finally {
      if (tmp != null) {
        try {
          Files.deleteIfExists(tmp);
        } catch (IOException e) {
          System.err.println("veilsmith: could not remove " + tmp + ": " + reason(e, true));
        }
      }
    }
  }

  /**
   * The new file gets the mode that a plain write of {@code target} gives: the old file's, else
   * the umask's, which the file was made with (createTempFile would narrow it to 0600).
   */
  private static void keepMode(Path target, Path tmp) throws IOException {
    PosixFileAttributes old;
    try {
      old = Files.readAttributes(target, PosixFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
    } catch (NoSuchFileException | UnsupportedOperationException e) {
      return;
    }
    if (old.isRegularFile()) {
      Files.setPosixFilePermissions(tmp, old.permissions());
    }
  }

  /**
   * Why a file could not be read or written, in the words of the C library's messages and
   * without the file names that the JDK's exceptions add (a temporary file's among them).
   */
  static String reason(Exception e, boolean writing) {
    if (e instanceof NoSuchFileException) {
      return writing ? "no such directory" : "no such file";
    }
    if (e instanceof AccessDeniedException) {
      return "permission denied";
    }
    String reason = e instanceof FileSystemException
        ? ((FileSystemException) e).getReason()
        : e.getMessage();
    if (reason == null || reason.isEmpty()) {
      return e.getClass().getSimpleName();
    }
    return reason.substring(0, 1).toLowerCase(Locale.ROOT) + reason.substring(1);
  }
}
