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
import java.nio.file.attribute.PosixFileAttributeView;
import java.nio.file.attribute.PosixFileAttributes;
import java.util.Locale;
import java.util.concurrent.ThreadLocalRandom;

/** Reading inputs and writing outputs so that a failure never leaves half a file behind. */
public final class Io {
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
   * Writes {@code bytes} to {@code path}, or to stdout when it is null or "-"; a failure is 3.
   * {@code path} is taken as a shell redirection takes it: a symbolic link is followed, and a
   * device, a FIFO or a socket is written in place. A regular file, new or old, is written beside
   * its final name and renamed into place, so readers see the old file or the whole new one; the
   * new file keeps the old one's mode, owner and group. An old file with more than one hard link
   * is refused: a rename would part it from its other names, and a write in place could leave it
   * half old and half new, so the user decides.
   */
  public static void write(String path, byte[] bytes, String what) throws ToolFailure {
    if (path == null || path.equals("-")) {
      try {
        STDOUT.write(bytes);
      } catch (IOException e) {
        throw new ToolFailure(
            Main.EXIT_INTERNAL, "cannot write " + what + " to stdout: " + reason(e, true));
      }
      return;
    }
    try {
      Path target = Path.of(path);
      PosixFileAttributes old = existing(target);
      if (old == null) {
        replace(dangling(target), bytes, null);
      } else if (old.isDirectory()) {
        throw new ToolFailure(
            Main.EXIT_INTERNAL, "cannot write " + what + " " + path + ": is a directory");
      } else if (!old.isRegularFile()) {
        writeInPlace(target, bytes);
      } else {
        Object links = Files.getAttribute(target, "unix:nlink");
        if (links instanceof Integer && (Integer) links > 1) {
          throw new ToolFailure(Main.EXIT_INTERNAL, "cannot write " + what + " " + path
              + ": it has " + links + " hard links, which replacing it would part;"
              + " remove it first or give another name");
        }
        // realpath(3), which also sees through /proc's links to open files.
        replace(target.toRealPath(), bytes, old);
      }
    } catch (IOException | SecurityException | UnsupportedOperationException e) {
      throw new ToolFailure(
          Main.EXIT_INTERNAL, "cannot write " + what + " " + path + ": " + reason(e, true));
    }
  }

  /** What {@code target} names through any symbolic links, or null when that does not exist. */
  private static PosixFileAttributes existing(Path target) throws IOException {
    try {
      return Files.readAttributes(target, PosixFileAttributes.class);
    } catch (NoSuchFileException e) {
      return null;
    }
  }

  /**
   * Where a name that does not exist is to be made: at the end of its chain of symbolic links,
   * as open(2) with O_CREAT makes it, or the name itself.
   */
  private static Path dangling(Path target) throws IOException {
    Path at = target.toAbsolutePath();
    // The kernel's own bound on links followed in one lookup, past which it says ELOOP.
    for (int hops = 0; Files.isSymbolicLink(at); ++hops) {
      if (hops == 40) {
        throw new FileSystemException(target.toString(), null, "too many levels of symbolic links");
      }
      at = at.resolveSibling(Files.readSymbolicLink(at));
    }
    return at;
  }

  /** A device, a FIFO or a socket: opened as it is, neither made nor truncated. */
  private static void writeInPlace(Path target, byte[] bytes) throws IOException {
    try (FileChannel out = FileChannel.open(target, StandardOpenOption.WRITE)) {
      ByteBuffer buffer = ByteBuffer.wrap(bytes);
      while (buffer.hasRemaining()) {
        out.write(buffer);
      }
    }
  }

  /**
   * Writes a new file beside {@code target} and renames it into place. {@code old} is the file it
   * replaces, or null.
   */
  private static void replace(Path target, byte[] bytes, PosixFileAttributes old)
      throws IOException {
    Path tmp = null;
    try {
      FileChannel out = null;
      while (out == null) {
        Path name = target.resolveSibling("." + target.getFileName() + "."
            + Long.toUnsignedString(ThreadLocalRandom.current().nextLong(), 36) + ".tmp");
        try {
          out = FileChannel.open(name, StandardOpenOption.CREATE_NEW, StandardOpenOption.WRITE);
          tmp = name;
        } catch (FileAlreadyExistsException e) {
          // Someone else's; draw another name.
        }
      }
      try (FileChannel opened = out) {
        if (old != null) {
          keepOwnerAndMode(tmp, old);
        }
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
   * The new file gets the old one's owner and group where this process may give them (root may,
   * others only a group of their own), then its mode: a new file is made with the umask's mode,
   * which a plain write of a new name gives too, and chown clears set-id bits, so the mode comes
   * last.
   */
  private static void keepOwnerAndMode(Path tmp, PosixFileAttributes old) throws IOException {
    PosixFileAttributeView view =
        Files.getFileAttributeView(tmp, PosixFileAttributeView.class, LinkOption.NOFOLLOW_LINKS);
    PosixFileAttributes made = view.readAttributes();
    if (!made.owner().equals(old.owner())) {
      try {
        view.setOwner(old.owner());
      } catch (IOException e) {
        // Not this process's to give; the file stays the writer's, as cp leaves it.
      }
    }
    if (!made.group().equals(old.group())) {
      try {
        view.setGroup(old.group());
      } catch (IOException e) {
        // Not a group of this process's.
      }
    }
    view.setPermissions(old.permissions());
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
