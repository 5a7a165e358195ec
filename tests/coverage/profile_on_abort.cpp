// Linked into every test program of a coverage build. A death test's child and
// a fault-matrix case end in abort, which never reaches the profile runtime's
// exit hook, so the counters of the fatal path would be lost with the process.
// The handler writes them and returns: abort then restores the default action
// and raises SIGABRT again, so the parent sees the same death as before.
//
// Every instrumented shared library carries a runtime of its own, whose writer
// the version scripts keep out of the dynamic symbol table; the handler finds
// each one in its library's full symbol table on disk.
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstring>

// NOLINTNEXTLINE(bugprone-reserved-identifier): the runtime's own name
extern "C" int __llvm_profile_write_file(void);

namespace {

using Writer = int (*)();
constexpr char kWriterName[] = "__llvm_profile_write_file";

// The module's own writer, or null: a module without a symbol table or
// without the runtime has nothing to write.
Writer findWriter(const char* path, ElfW(Addr) loadAddress) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat status {};
  void* map = MAP_FAILED;
  if (::fstat(fd, &status) == 0 && status.st_size > 0) {
    map = ::mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  }
  ::close(fd);
  if (map == MAP_FAILED) return nullptr;
  const auto size = static_cast<std::size_t>(status.st_size);
  const auto* base = static_cast<const unsigned char*>(map);
  const auto* header = reinterpret_cast<const ElfW(Ehdr)*>(base);
  Writer found = nullptr;
  if (size >= sizeof(ElfW(Ehdr)) && std::memcmp(header->e_ident, ELFMAG, SELFMAG) == 0 &&
      header->e_shoff + header->e_shnum * sizeof(ElfW(Shdr)) <= size) {
    const auto* sections = reinterpret_cast<const ElfW(Shdr)*>(base + header->e_shoff);
    for (std::size_t i = 0; i < header->e_shnum && found == nullptr; ++i) {
      const ElfW(Shdr)& table = sections[i];
      if (table.sh_type != SHT_SYMTAB || table.sh_link >= header->e_shnum) continue;
      const ElfW(Shdr)& names = sections[table.sh_link];
      if (table.sh_offset + table.sh_size > size || names.sh_offset + names.sh_size > size)
        continue;
      const auto* symbols = reinterpret_cast<const ElfW(Sym)*>(base + table.sh_offset);
      const auto* text = reinterpret_cast<const char*>(base + names.sh_offset);
      for (std::size_t s = 0; s < table.sh_size / sizeof(ElfW(Sym)); ++s) {
        const ElfW(Sym)& symbol = symbols[s];
        if (symbol.st_value == 0 || symbol.st_name >= names.sh_size ||
            ELF64_ST_TYPE(symbol.st_info) != STT_FUNC) {
          continue;
        }
        if (std::strncmp(text + symbol.st_name, kWriterName, names.sh_size - symbol.st_name) == 0) {
          found = reinterpret_cast<Writer>(loadAddress + symbol.st_value);
          break;
        }
      }
    }
  }
  ::munmap(map, size);
  return found;
}

int writeLibraryProfile(dl_phdr_info* info, std::size_t /*size*/, void* /*data*/) {
  // The program itself has an empty name; its own writer is called directly.
  if (info->dlpi_name == nullptr || info->dlpi_name[0] == '\0') return 0;
  const Writer writer = findWriter(info->dlpi_name, info->dlpi_addr);
  if (writer != nullptr) writer();
  return 0;
}

void writeProfiles(int /*signal*/) {
  __llvm_profile_write_file();
  dl_iterate_phdr(writeLibraryProfile, nullptr);
}

__attribute__((constructor)) void writeProfilesOnAbort() {
  struct sigaction action {};
  action.sa_handler = writeProfiles;
  sigemptyset(&action.sa_mask);
  sigaction(SIGABRT, &action, nullptr);
}

}  // namespace
