// Path splitting, completion and resolution, and the writability probes.
#include "common/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs/cwd.h"
#include "platform/fs/fs.h"

namespace qd {
namespace {

// Longest text `_fullpath` works on: the current directory and a relative path together.
constexpr size_t kFullpathWork = 520;
// Probe names tried before the probe falls back to an access test.
constexpr int kProbeNames = 64;

bool is_sep(char c) { return c == '\\' || c == '/'; }

bool has_drive(std::string_view p) {
  return p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':';
}

// `path` from its first character that is not a blank, as `fnsplit` reads it.
std::string without_leading_blanks(const char* path) {
  while (*path == ' ') ++path;
  return path;
}

bool is_unc(std::string_view p) { return p.size() >= 2 && is_sep(p[0]) && is_sep(p[1]); }

// The separator to add to `p`: a POSIX directory without drive and backslash gets '/', every
// path of the Windows form '\'.
char sep_for(std::string_view p) {
  return has_drive(p) || p.find('\\') != std::string_view::npos ? '\\' : '/';
}

// Copies at most `max_chars` characters of `s` into `out` (when given) and terminates it.
void put(char* out, std::string_view s, size_t max_chars) {
  if (out == nullptr) return;
  const size_t n = std::min(s.size(), max_chars);
  if (n > 0) std::memcpy(out, s.data(), n);
  out[n] = '\0';
}

// Stores `s` in a buffer of kPathBuf bytes; false (buffer unchanged) when it does not fit.
bool store_path(char* out, const std::string& s) {
  if (s.size() >= static_cast<size_t>(kPathBuf)) return false;
  std::memcpy(out, s.c_str(), s.size() + 1);
  return true;
}

struct Split {
  int bits = 0;
  char drive[kDriveBuf] = {};
  char dir[kDirBuf] = {};
  char name[kNameBuf] = {};
  char ext[kExtBuf] = {};

  explicit Split(const char* path) { bits = fnsplit(path, drive, dir, name, ext); }
  bool has(int bit) const { return (bits & bit) != 0; }
  // Name and extension; empty when there is no name part.
  std::string name_text() const {
    return has(FNSPLIT_FILENAME) ? std::string(name) + ext : std::string();
  }
  std::string drive_dir() const { return std::string(drive) + dir; }
};

// Removes '.' and '..' components of an absolute work text; false when a '..' climbs above
// the root. The root is the drive ("C:"), the server and share of a UNC path, or nothing.
bool normalise(std::string* work) {
  const std::string& w = *work;
  size_t root_end = 0;
  if (has_drive(w)) {
    root_end = 2;
  } else if (is_unc(w)) {
    // "\\server\share" stays whole: a '..' may not climb out of the share
    root_end = 2;
    for (int part = 0; part < 2 && root_end < w.size(); ++part) {
      if (part == 1) {
        if (!is_sep(w[root_end])) break;
        ++root_end;
      }
      while (root_end < w.size() && !is_sep(w[root_end])) ++root_end;
    }
  }
  struct Segment {
    std::string seps;  // the run of separators in front of the name, as written
    std::string name;
  };
  std::vector<Segment> kept;
  char first_sep = '\0';
  size_t i = root_end;
  while (i < w.size()) {
    Segment s;
    while (i < w.size() && is_sep(w[i])) s.seps += w[i++];
    while (i < w.size() && !is_sep(w[i])) s.name += w[i++];
    if (first_sep == '\0' && !s.seps.empty()) first_sep = s.seps[0];
    if (s.name == ".") continue;
    if (s.name == "..") {
      if (kept.empty() || kept.back().name.empty()) return false;
      kept.pop_back();
      continue;
    }
    kept.push_back(std::move(s));
  }
  // a trailing separator goes
  if (!kept.empty() && kept.back().name.empty()) kept.pop_back();
  std::string out = w.substr(0, root_end);
  for (const Segment& s : kept) out += s.seps + s.name;
  if (!out.empty() && out.back() == ':') out += '\\';
  if (out.empty() && first_sep != '\0') out = std::string(1, first_sep);  // a POSIX root
  *work = std::move(out);
  return true;
}

// The absolute path of `path` as a string; false when `_fullpath` fails.
bool full_path(const std::string& path, std::string* out) {
  char* p = _fullpath(nullptr, path.c_str(), 0);
  if (p == nullptr) return false;
  *out = p;
  std::free(p);
  return true;
}

// Creates a file that did not exist in the directory `dir` (drive and directory text, may be
// empty), then closes and removes it. Exclusive creation keeps every existing file untouched.
bool probe_dir(const std::string& dir) {
  const auto& ops = plat::fs::ops();
  for (int attempt = 0; attempt < kProbeNames; ++attempt) {
    std::string name = "temp01.$$$";
    if (attempt > 0)
      name = "temp01_" + std::to_string(::getpid()) + "_" + std::to_string(attempt) + ".$$$";
    const std::string probe = plat::fs::os_path(dir + name);
    const int fd = ops.open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, 0600);
    if (fd >= 0) {
      ops.close(fd);
      ops.unlink(probe.c_str());
      return true;
    }
    if (errno != EEXIST) return false;
  }
  // every probe name is taken by files of others: ask for write access instead
  const std::string d = plat::fs::os_path(dir.empty() ? std::string(".") : dir);
  return ops.access(d.c_str(), W_OK) == 0;
}

}  // namespace

int fnsplit(const char* path, char* drive, char* dir, char* name, char* ext) {
  put(drive, {}, 0);
  put(dir, {}, 0);
  put(name, {}, 0);
  put(ext, {}, 0);
  if (path == nullptr) return 0;
  while (*path == ' ') ++path;
  const std::string_view s(path, strnlen(path, kMaxPath));
  const long n = static_cast<long>(s.size());
  // index -1 is the start marker; a ':' as second character ends the scan like it
  const auto drive_colon = [&](long i) { return i == 1 && s[1] == ':'; };
  const auto starts_component = [&](long i) { return i < 0 || is_sep(s[i]) || drive_colon(i); };
  const auto part = [&](long from, long to) { return s.substr(from, to - from); };

  int bits = 0;
  bool name_taken = false;
  bool ext_found = false;
  long cut = n;  // the text from here on has been handed out
  for (long i = n - 1;; --i) {
    if (i < 0 || drive_colon(i)) {
      const std::string_view rest = part(i + 1, cut);
      if (name_taken) {
        put(dir, rest, kMaxDir);
        if (!rest.empty()) bits |= FNSPLIT_DIRECTORY;
      } else {
        put(name, rest, kMaxName);
        if (!rest.empty()) bits |= FNSPLIT_FILENAME;
      }
      if (i == 1) {
        put(drive, s.substr(0, 2), kMaxDrive);
        bits |= FNSPLIT_DRIVE;
      }
      break;
    }
    const char c = s[i];
    if (c == '*' || c == '?') {
      if (!name_taken) bits |= FNSPLIT_WILDCARDS;
    } else if (c == '.') {
      if (name_taken || ext_found) continue;
      const bool dot_dir = starts_component(i - 1) || (s[i - 1] == '.' && starts_component(i - 2));
      if (i == n - 1 && dot_dir) {
        name_taken = true;  // '.' or '..' at the end: the whole path is a directory
      } else {
        put(ext, part(i, std::min(cut, i + kMaxExt)), kMaxExt);
        bits |= FNSPLIT_EXTENSION;
        ext_found = true;
        cut = i;
      }
    } else if (is_sep(c) && !name_taken) {
      const std::string_view nm = part(i + 1, cut);
      put(name, nm, kMaxName);
      if (!nm.empty()) bits |= FNSPLIT_FILENAME;
      cut = i + 1;  // the directory keeps its trailing separator
      name_taken = true;
    }
  }
  return bits;
}

char* _fullpath(char* buffer, const char* path, int max_len) {
  std::string_view p(path != nullptr ? path : "");
  std::string work;  // starts as the drive
  if (has_drive(p)) {
    work += p[0];
    work += p[1];
    p.remove_prefix(2);
  } else if (!is_unc(p)) {
    work = plat::fs::current_drive();
  }
  if (!p.empty() && is_sep(p[0])) {
    work.append(p);
  } else {
    // relative: always against the current directory, whatever drive the path named
    if (!plat::fs::current_dir(&work)) return nullptr;
    if (work.empty() || !is_sep(work.back())) work += sep_for(work);
    work += p;
  }
  if (work.size() > kFullpathWork || !normalise(&work)) return nullptr;

  if (buffer == nullptr) {
    auto* block = static_cast<char*>(std::malloc(work.size() + 1));
    if (block == nullptr) return nullptr;
    std::memcpy(block, work.c_str(), work.size() + 1);
    return block;
  }
  if (max_len <= 0 || work.size() + 1 > static_cast<size_t>(max_len)) return nullptr;
  std::memcpy(buffer, work.c_str(), work.size() + 1);
  return buffer;
}

void get_dir(char* path, char* dir, char* name) {
  if (path == nullptr || dir == nullptr) return;
  const Split first(path);
  const std::string name_text = first.name_text();
  put(name, name_text, kMaxName);
  if (first.has(FNSPLIT_WILDCARDS) && !first.has(FNSPLIT_DIRECTORY | FNSPLIT_DRIVE)) return;

  std::string p = without_leading_blanks(path);
  // Takes name and directory from the resolved path now in `path`.
  const auto take_parts = [&] {
    const Split again(path);
    put(name, again.name_text(), kMaxName);
    store_path(dir, again.drive_dir());
  };

  if (first.has(FNSPLIT_DIRECTORY) || first.has(FNSPLIT_DRIVE)) {
    bool unc = false;
    if (!first.has(FNSPLIT_DRIVE)) {
      if (is_unc(p)) {
        unc = true;
      } else if (!is_sep(p[0])) {
        const std::string base = std::string(dir) + first.dir;
        const std::string joined = base + name_text;
        if (base.size() >= static_cast<size_t>(kPathBuf) ||
            joined.size() >= static_cast<size_t>(kPathBuf))
          return;
        store_path(dir, base);
        store_path(path, joined);
        p = joined;
      }
    }
    if (first.has(FNSPLIT_WILDCARDS)) return;
    std::string resolved = p;
    if (!unc) {
      char buf[kPathBuf];
      if (_fullpath(buf, p.c_str(), kPathBuf) == nullptr) return;
      resolved = buf;
      if (!first.has(FNSPLIT_FILENAME)) resolved += sep_for(resolved);
    }
    if (!store_path(path, resolved)) return;
    take_parts();
    return;
  }

  if (!first.has(FNSPLIT_FILENAME) || !first.has(FNSPLIT_EXTENSION)) return;
  // a bare "name.ext": the file in the current directory when it exists there
  std::string candidate;
  if (is_unc(dir)) {
    candidate = std::string(dir) + p;
  } else if (!full_path(p, &candidate)) {
    return;
  }
  if (plat::fs::exists(candidate.c_str())) {
    if (store_path(path, candidate)) take_parts();
    return;
  }
  store_path(path, name != nullptr ? std::string(dir) + name_text : candidate);
}

int check_filepath(char* path, const char* default_path, const char* default_dir,
                   const char* default_ext) {
  if (path == nullptr) return 0;
  // leading blanks would end up inside the joined name
  std::string p = without_leading_blanks(path);
  const Split s(p.c_str());
  if (s.has(FNSPLIT_FILENAME) && !s.has(FNSPLIT_WILDCARDS)) {
    if (!s.has(FNSPLIT_EXTENSION) && default_ext != nullptr) p += default_ext;
    if (!s.has(FNSPLIT_DIRECTORY) && !s.has(FNSPLIT_DRIVE) && default_dir != nullptr &&
        *default_dir != '\0') {
      std::string d(default_dir);
      if (!is_sep(d.back())) d += sep_for(d);
      p = d + p;
    }
    store_path(path, p);
  } else if (default_path != nullptr) {
    put(path, default_path, kPathBuf - 1);
  }
  int bits = fnsplit(path, nullptr, nullptr, nullptr, nullptr);
  if (std::strchr(path, '*') != nullptr || (bits & FNSPLIT_WILDCARDS)) bits &= ~FNSPLIT_FILENAME;
  return bits;
}

int IsPathValid(const char* path) {
  if (path == nullptr) return 0;
  if (plat::fs::exists(path)) return 1;
  const Split s(path);
  if (!s.has(FNSPLIT_DRIVE) && !s.has(FNSPLIT_DIRECTORY)) return 1;
  return probe_dir(s.drive_dir()) ? 1 : 0;
}

int GetValidPath(const char* path, const char* default_dir, char* out) {
  if (path == nullptr) {
    put(out, {}, 0);
    return 0;
  }
  const Split s(path);
  const std::string elsewhere = std::string(default_dir != nullptr ? default_dir : "") +
                                s.name + s.ext;
  std::string result(path);
  int rc = 0;
  if (!s.has(FNSPLIT_DRIVE) && !s.has(FNSPLIT_DIRECTORY)) {
    result = elsewhere;
  } else if (!probe_dir(s.drive_dir())) {
    result = elsewhere;
    rc = 1;
  }
  put(out, result, kPathBuf - 1);
  return rc;
}

int MyGetFileWritability(const char* path, int32_t* writable) {
  if (writable != nullptr) *writable = 0;
  if (path == nullptr || writable == nullptr) return -93;
  const auto& ops = plat::fs::ops();
  const std::string p = plat::fs::os_path(path);
  struct stat st{};
  if (ops.stat(p.c_str(), &st) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) return -93;
    // missing: writable when a file of that name can be created; it is ours, so it goes again
    const int fd = ops.open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, 0666);
    if (fd >= 0) {
      ops.close(fd);
      ops.unlink(p.c_str());
      *writable = 1;
      return 0;
    }
    if (errno != EEXIST) return 0;
    // created by someone else meanwhile: test it as an existing file
  }
  // no O_TRUNC: the contents stay; O_NONBLOCK: a named pipe must not hang the probe
  const int fd = ops.open(p.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY, 0);
  if (fd >= 0) {
    ops.close(fd);
    *writable = 1;
  }
  return 0;
}

char* find_space(char* text) {
  return const_cast<char*>(find_space(static_cast<const char*>(text)));
}

const char* find_space(const char* text) {
  if (text == nullptr) return nullptr;
  while (*text != '\0' && *text != ' ' && *text != '\t' && *text != 26) ++text;
  return text;
}

}  // namespace qd
