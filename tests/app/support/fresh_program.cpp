// FreshProgram and the state check behind it: the program's globals found in the symbol table
// of the test program itself, their bytes read as the standard library lays out strings and
// vectors, and compared with the state after the first reset.
#include "tests/app/support/fresh_program.h"

#include <cxxabi.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <utility>
#include <string_view>

#include "app/program_state.h"
#include "tests/support/fail_nth_alloc.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_get_ownership(const volatile void* p);
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* p);
#endif

namespace tpxm_test {
namespace {

// Globals of the program that are meant to outlive every reset, with the reason.
constexpr std::string_view kKeptForTheProcess[] = {
    // tags of threads, unique for the life of the process
    "_ZN4tpxm12_GLOBAL__N_110g_next_tagE (channel_lists.cpp)",
};

struct Global {
  std::string name;  // as mangled in the symbol table
  const uint8_t* at;
  size_t size;
};

// The base address the program was loaded at (the first object dl_iterate_phdr reports).
uintptr_t load_bias() {
  uintptr_t bias = 0;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        *static_cast<uintptr_t*>(data) = info->dlpi_addr;
        return 1;
      },
      &bias);
  return bias;
}

bool kept_for_the_process(std::string_view name) {
  for (std::string_view k : kKeptForTheProcess)
    if (name == k) return true;
  return false;
}

// The program's writable globals: objects of namespace tpxm in the program's data sections.
// Statics inside functions ("_ZZ") are caches and crews made once; read-only data and
// thread-local data are no state a reset could reach.
std::vector<Global> program_globals() {
  std::vector<Global> out;
  const int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  struct stat st {};
  void* map = fstat(fd, &st) == 0 ? mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ,
                                         MAP_PRIVATE, fd, 0)
                                  : MAP_FAILED;
  close(fd);
  if (map == MAP_FAILED) return out;
  const auto* base = static_cast<const uint8_t*>(map);
  const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(base);
  const auto* sh = reinterpret_cast<const Elf64_Shdr*>(base + eh->e_shoff);
  const uintptr_t bias = load_bias();
  // Data the loader makes read-only once it has relocated it: no state a reset could reach.
  uint64_t relro_begin = 0, relro_end = 0;
  const auto* ph = reinterpret_cast<const Elf64_Phdr*>(base + eh->e_phoff);
  for (int p = 0; p < eh->e_phnum; ++p) {
    if (ph[p].p_type != PT_GNU_RELRO) continue;
    relro_begin = ph[p].p_vaddr;
    relro_end = ph[p].p_vaddr + ph[p].p_memsz;
  }
  for (int s = 0; s < eh->e_shnum; ++s) {
    if (sh[s].sh_type != SHT_SYMTAB) continue;
    const auto* syms = reinterpret_cast<const Elf64_Sym*>(base + sh[s].sh_offset);
    const size_t count = sh[s].sh_size / sizeof(Elf64_Sym);
    const char* names = reinterpret_cast<const char*>(base + sh[sh[s].sh_link].sh_offset);
    std::string_view file;  // the source of the local symbols that follow
    for (size_t i = 0; i < count; ++i) {
      const Elf64_Sym& y = syms[i];
      if (ELF64_ST_TYPE(y.st_info) == STT_FILE) file = names + y.st_name;
      if (ELF64_ST_TYPE(y.st_info) != STT_OBJECT || y.st_size == 0) continue;
      if (y.st_shndx == SHN_UNDEF || y.st_shndx >= eh->e_shnum) continue;
      const Elf64_Shdr& in = sh[y.st_shndx];
      if ((in.sh_flags & SHF_WRITE) == 0 || (in.sh_flags & SHF_TLS) != 0 ||
          (y.st_value >= relro_begin && y.st_value < relro_end))
        continue;
      const std::string_view name = names + y.st_name;
      if (!name.starts_with("_ZN4tpxm")) continue;
      std::string key(name);
      if (ELF64_ST_BIND(y.st_info) == STB_LOCAL) key += " (" + std::string(file) + ")";
      if (kept_for_the_process(key)) continue;
      out.push_back({key, reinterpret_cast<const uint8_t*>(bias + y.st_value),
                     static_cast<size_t>(y.st_size)});
    }
  }
  munmap(map, static_cast<size_t>(st.st_size));
  return out;
}

#if defined(__SANITIZE_ADDRESS__)
uint64_t word_at(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}
// The size of the heap block that starts at `w`, when it is one.
std::optional<size_t> heap_block(uint64_t w) {
  const auto* p = reinterpret_cast<const void*>(w);
  if (w == 0 || __sanitizer_get_ownership(p) == 0) return std::nullopt;
  return __sanitizer_get_allocated_size(p);
}

// A deque as libstdc++ lays it out: its map (a heap block of node pointers) and the map's size,
// then the start and finish iterators (current, first and last element of their node, and the
// node's place in the map).
bool is_deque(const uint8_t* p, size_t map_block) {
  const uint64_t map = word_at(p), map_size = word_at(p + 8);
  if (map_size < 8 || map_size > (1u << 20) || map_size * 8 > map_block) return false;
  const auto in_map = [&](uint64_t w) { return w >= map && w < map + map_size * 8; };
  const uint64_t first = word_at(p + 24), node = word_at(p + 40), finish_node = word_at(p + 72);
  return heap_block(first).has_value() && in_map(node) && in_map(finish_node);
}

void put_word(std::string* out, char kind, uint64_t w) {
  out->push_back(kind);
  out->append(reinterpret_cast<const char*>(&w), sizeof w);
}

// The bytes at `p`, read as a reset must leave them, into `out`: a string or a vector by its
// contents, a pointer to a heap block by being one (blocks are made anew after a reset), and
// everything else as it lies. The standard library's layouts are the ones of libstdc++:
// a string is its data pointer (to its own inline buffer when short), size and capacity or
// inline characters; a vector is its begin, end and end of storage.
void digest(const uint8_t* p, size_t size, int depth, std::string* out) {
  size_t o = 0;
  const bool aligned = reinterpret_cast<uintptr_t>(p) % 8 == 0;
  while (aligned && o + 8 <= size) {
    const uint64_t w0 = word_at(p + o);
    const uint64_t here = reinterpret_cast<uintptr_t>(p + o);
    if (o + 32 <= size && w0 == here + 16 && word_at(p + o + 8) <= 15) {  // short string
      const uint64_t len = word_at(p + o + 8);
      put_word(out, 'S', len);
      out->append(reinterpret_cast<const char*>(p + o + 16), len);
      o += 32;
      continue;
    }
    const std::optional<size_t> block = heap_block(w0);
    if (block && o + 80 <= size && is_deque(p + o, *block)) {
      // a deque keeps a map and a node even when empty: empty or not is what a reset decides
      put_word(out, 'D', word_at(p + o + 16) == word_at(p + o + 48) ? 0 : 1);
      o += 80;
      continue;
    }
    if (block && o + 24 <= size) {
      const uint64_t w1 = word_at(p + o + 8), w2 = word_at(p + o + 16);
      if (w0 <= w1 && w1 <= w2 && w2 <= w0 + *block) {  // vector
        const size_t bytes = w1 - w0;
        if (bytes == 0) {  // an empty vector keeps its storage: it reads as one never filled
          for (int k = 0; k < 3; ++k) put_word(out, 'W', 0);
        } else {
          put_word(out, 'V', bytes);
          if (depth < 3) digest(reinterpret_cast<const uint8_t*>(w0), bytes, depth + 1, out);
        }
        o += 24;
        continue;
      }
      if (o + 32 <= size && w1 <= w2 && w2 + 1 <= *block) {  // long string
        put_word(out, 'S', w1);
        out->append(reinterpret_cast<const char*>(w0), w1);
        o += 32;
        continue;
      }
    }
    if (block) {
      put_word(out, 'H', 1);
    } else {
      put_word(out, 'W', w0);
    }
    o += 8;
  }
  out->push_back('R');
  out->append(reinterpret_cast<const char*>(p + o), size - o);
}
#endif

// Each global's bytes, read as a reset must leave them.
std::map<std::string, std::string> take_snapshot(const std::vector<Global>& globals) {
  std::map<std::string, std::string> s;
#if defined(__SANITIZE_ADDRESS__)
  for (const Global& g : globals) digest(g.at, g.size, 0, &s[g.name]);
#else
  (void)globals;
#endif
  return s;
}

const std::vector<Global>& globals() {
  static const std::vector<Global> g = program_globals();
  return g;
}

// The demangled name, with the source file of a local object after it.
std::string readable(const std::string& key) {
  const size_t cut = key.find(' ');
  const std::string mangled = key.substr(0, cut);
  int status = 0;
  char* d = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
  std::string name = status == 0 && d != nullptr ? d : mangled;
  std::free(d);
  return cut == std::string::npos ? name : name + key.substr(cut);
}

}  // namespace

FreshProgram::FreshProgram(std::function<void()> withdraw) : withdraw_(std::move(withdraw)) {
  qd_test::allow_allocations();
  if (withdraw_) withdraw_();
  tpxm::program_state_reset();
  after_reset_ = take_snapshot(globals());
}

FreshProgram::~FreshProgram() {
  qd_test::allow_allocations();  // a refusal a case switched on goes with it
  if (withdraw_) withdraw_();
  tpxm::program_state_reset();
  const std::vector<std::string> changed = changed_globals();
  if (!changed.empty())
    ADD_FAILURE() << "program_state_reset() leaves these globals as the test left them: "
                  << ::testing::PrintToString(changed);
}

std::vector<std::string> FreshProgram::changed_globals() const {
  const std::map<std::string, std::string> now = take_snapshot(globals());
  std::vector<std::string> changed;
  for (const auto& [name, bytes] : now) {
    const auto it = after_reset_.find(name);
    if (it == after_reset_.end() || it->second != bytes) changed.push_back(readable(name));
  }
  return changed;
}

}  // namespace tpxm_test
