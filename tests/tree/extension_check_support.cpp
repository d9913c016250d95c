// Tree check of file extensions: allow-list, literal scanner and tree walk.
#include "tests/tree/extension_check.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace tree_check {
namespace {

namespace fs = std::filesystem;

// The cast is needed because the cctype functions take values of unsigned char; a negative char,
// such as a UTF-8 byte where char is signed, would be undefined behaviour.
bool is_alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool is_alpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool is_name_char(char c) { return is_alnum(c) || c == '_'; }

// Allow-list keys and the extensions looked up in them both pass through here, so "Run.WFX"
// matches an entry wfx.
std::string lower(std::string_view s) {
  std::string r(s);
  std::ranges::transform(r, r.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return r;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Characters that may stand right before the dot of an extension: the end of a name, a
// wildcard ("*.x"), the end of a format field ("%s.x") or of a shell or CMake variable.
bool may_precede_dot(char c) {
  // A slash or a space is not accepted, so the dot in "dir/.name" starts no extension. A dot at
  // index 0 has no character before it and is let through by the caller.
  return is_name_char(c) || c == '*' || c == '%' || c == '#' || c == '$' || c == '}' || c == '-';
}

// What may come right after an extension: the end of a name in a text, list or command line,
// or an escape such as \n. Not a path separator (a folder "dir.d/"), a wildcard ("*.t?t"),
// a further dot (only the last part of "a.tar.gz" counts) or a bracket (dotted keys "[a.b]").
bool may_follow_extension(std::string_view rest) {
  // Needs a non-empty rest; literal_extensions calls this only while text remains after the
  // extension.
  const char c = rest.front();
  // Literals arrive as written in the source, with escapes undecoded: in x.tpx\n the single
  // backslash ends the extension, in dir.d\\file the pair marks a folder.
  if (c == '\\') return rest.size() < 2 || rest[1] != '\\';  // "\\" is a path separator
  return std::isspace(static_cast<unsigned char>(c)) != 0 ||
         std::string_view("\"';,):|<>&").find(c) != std::string_view::npos;
}

bool is_c_family(const fs::path& p) {
  static const std::set<std::string> kExts{".c", ".cpp", ".h"};
  return kExts.contains(lower(p.extension().string()));
}

// The identifier or number that ends at `end` (exclusive) starts with a digit: then a quote
// right after it is a digit separator (1'000), not the start of a character literal.
bool ends_number(std::string_view text, size_t end) {
  // Walks back over name characters and earlier separators. At the second quote of 1'000'000 it
  // stops on the 1, a digit, so the answer is true; for L'a' it stops on L, and after a space b
  // stays at end, so both give false.
  size_t b = end;
  while (b > 0 && (is_name_char(text[b - 1]) || text[b - 1] == '\'')) --b;
  return b < end && std::isdigit(static_cast<unsigned char>(text[b])) != 0;
}

std::string read_file(const fs::path& p) {
  // Binary mode keeps every byte, including the NUL that scan_tree looks for. A file that cannot
  // be opened reads as empty text.
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void check_literals(const std::string& rel, const std::vector<Literal>& literals,
                    const AllowList& allowed, std::vector<Finding>* out) {
  for (const Literal& lit : literals) {
    for (const std::string& ext : literal_extensions(lit.text)) {
      // Only the lookup is in lower case; the finding keeps the spelling of the source. Findings
      // are appended, so one vector collects those of the whole tree.
      if (!allowed.contains(lower(ext))) out->push_back({rel, lit.line, ext, lit.text});
    }
  }
}

}  // namespace

// Stops at the first bad line, so after a false return *out holds just the entries before it.
bool parse_allow_list(std::string_view text, AllowList* out, std::string* error) {
  out->clear();
  std::istringstream in{std::string(text)};
  std::string raw;
  for (int line = 1; std::getline(in, raw); ++line) {
    const std::string_view s = trim(raw);
    if (s.empty() || s.front() == '#') continue;
    // Without a blank gap is npos: substr then takes the whole line as the extension, and the
    // purpose comes out empty and is refused below.
    const size_t gap = s.find_first_of(" \t");
    std::string_view ext = s.substr(0, gap);
    // One leading dot is optional, so ".WFX data files" and "wfx data files" give the same key.
    if (ext.starts_with('.')) ext.remove_prefix(1);
    const std::string_view purpose = gap == std::string_view::npos ? "" : trim(s.substr(gap));
    if (ext.empty() || !std::ranges::all_of(ext, is_alnum)) {
      *error = "line " + std::to_string(line) + ": not an extension: " + std::string(s);
      return false;
    }
    if (purpose.empty()) {
      *error = "line " + std::to_string(line) + ": extension ." + std::string(ext) +
               " without what it is for";
      return false;
    }
    // emplace leaves an existing key alone and reports false, which is how tpx followed by TPX is
    // caught as a duplicate.
    if (!out->emplace(lower(ext), std::string(purpose)).second) {
      *error = "line " + std::to_string(line) + ": extension ." + std::string(ext) + " listed twice";
      return false;
    }
  }
  return true;
}

// A single pass that decides at each position whether a comment, character literal, string or
// plain character starts there. Each branch jumps past its whole construct, so quotes inside
// comments and comment marks inside strings are not seen as starts.
std::vector<Literal> cpp_literals(std::string_view text) {
  std::vector<Literal> out;
  int line = 1;
  size_t i = 0;
  const size_t n = text.size();
  // The clamp lets callers pass npos or an index past the end. Jumps over text that may hold
  // newlines go through here, otherwise later literals would get too small a line number.
  auto advance_to = [&](size_t end) {  // moves i to end, counting lines
    end = std::min(end, n);
    line += int(std::count(text.begin() + long(i), text.begin() + long(end), '\n'));
    i = end;
  };
  while (i < n) {
    const char c = text[i];
    if (c == '/' && i + 1 < n && text[i + 1] == '/') {
      advance_to(text.find('\n', i));
    } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      const size_t end = text.find("*/", i + 2);
      advance_to(end == std::string_view::npos ? n : end + 2);
    } else if (c == '\'') {
      if (i > 0 && ends_number(text, i)) {
        ++i;
        continue;
      }
      // An escape moves two characters, so '\'' does not end at its middle quote. An unescaped
      // newline also ends the literal, which limits a stray apostrophe to its own line.
      size_t j = i + 1;
      while (j < n && text[j] != '\'' && text[j] != '\n') j += text[j] == '\\' ? 2 : 1;
      advance_to(j + 1);
    } else if (c == '"') {
      const int start_line = line;
      if (i > 0 && text[i - 1] == 'R') {  // raw string: R"delim( ... )delim"
        const size_t open = text.find('(', i + 1);
        if (open == std::string_view::npos) break;
        // For R"xy( the closing mark is )xy", so a plain )" inside the raw text does not end it.
        const std::string close = ")" + std::string(text.substr(i + 1, open - i - 1)) + "\"";
        const size_t end = text.find(close, open + 1);
        // An unterminated raw string runs to the end of the text.
        const size_t stop = end == std::string_view::npos ? n : end;
        out.push_back({start_line, std::string(text.substr(open + 1, stop - open - 1))});
        advance_to(stop == n ? n : stop + close.size());
        continue;
      }
      size_t j = i + 1;
      while (j < n && text[j] != '"' && text[j] != '\n') j += text[j] == '\\' ? 2 : 1;
      // A backslash as the last character moves j one past the end; the clamp keeps the length
      // below correct.
      j = std::min(j, n);
      out.push_back({start_line, std::string(text.substr(i + 1, j - i - 1))});
      advance_to(j + 1);
    } else {
      if (c == '\n') ++line;
      ++i;
    }
  }
  return out;
}

std::vector<Literal> text_literals(std::string_view text) {
  std::vector<Literal> out;
  int line = 1;
  size_t begin = 0;
  // The <= gives the last line its turn even without a newline; begin then becomes size + 1 and
  // ends the loop.
  while (begin <= text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view row = text.substr(begin, end - begin);
    // Each quote kind has its own pass over the row, so double-quoted spans come before
    // back-quoted ones, whatever their order in the line. A quote without a partner in the same
    // row yields nothing.
    for (const char quote : {'"', '`'}) {
      size_t at = 0;
      while (true) {
        const size_t open = row.find(quote, at);
        if (open == std::string_view::npos) break;
        const size_t close = row.find(quote, open + 1);
        if (close == std::string_view::npos) break;
        out.push_back({line, std::string(row.substr(open + 1, close - open - 1))});
        at = close + 1;
      }
    }
    ++line;
    begin = end + 1;
  }
  return out;
}

std::vector<std::string> literal_extensions(std::string_view literal) {
  std::vector<std::string> out;
  for (size_t i = 0; i < literal.size(); ++i) {
    // The letter test drops the dots of "3.5", "%5.2f" and "Done. Next".
    if (literal[i] != '.' || i + 1 >= literal.size() || !is_alpha(literal[i + 1])) continue;
    if (i > 0 && !may_precede_dot(literal[i - 1])) continue;
    size_t j = i + 1;
    while (j < literal.size() && is_alnum(literal[j])) ++j;
    // j - i - 1 is the length without the dot, at most 5. In "archive.tar.gz" tar is dropped
    // because a dot follows it, while gz reaches the end of the literal and is kept.
    if (j - i - 1 > 5 || (j < literal.size() && !may_follow_extension(literal.substr(j)))) continue;
    out.emplace_back(literal.substr(i + 1, j - i - 1));
  }
  return out;
}

std::vector<Finding> scan_tree(const fs::path& root, const AllowList& allowed,
                               const std::vector<fs::path>& skip) {
  std::set<fs::path> skipped;
  // Both sides of the comparison are made canonical, so a skip path matches however it was
  // spelled. weakly_canonical also accepts a path that does not exist.
  for (const fs::path& p : skip) skipped.insert(fs::weakly_canonical(p));
  // The folders that .gitignore keeps out of the tree.
  auto ignored_at_top = [](const std::string& name) {
    return name == "build" || name.starts_with("build-") || name == "fuzz-out";
  };
  std::vector<Finding> out;
  std::vector<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const fs::path& p = it->path();
    const std::string name = p.filename().string();
    const bool skip_this = name.starts_with('.') || skipped.contains(fs::weakly_canonical(p)) ||
                           (it.depth() == 0 && ignored_at_top(name));
    if (skip_this) {
      // Without this the walk would still descend into the skipped folder, since continue only
      // passes over the entry itself.
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) files.push_back(p);
  }
  // Directory iteration has no specified order; sorting makes the report the same from run to run.
  std::ranges::sort(files);
  for (const fs::path& p : files) {
    // fs::relative resolves both paths first, so a root such as "tree/src/.." still gives
    // "src/bad.cpp".
    const std::string rel = fs::relative(p, root).generic_string();
    const std::string ext = p.extension().string();
    if (!ext.empty() && !allowed.contains(lower(ext.substr(1)))) {
      out.push_back({rel, 0, ext.substr(1), p.filename().string()});
    }
    const std::string text = read_file(p);
    // The name of a binary file has been checked by now; only its content is passed over.
    if (text.find('\0') != std::string::npos) continue;  // not a text file
    check_literals(rel, is_c_family(p) ? cpp_literals(text) : text_literals(text), allowed, &out);
  }
  return out;
}

int run_check(const std::vector<std::string>& args, std::ostream& out) {
  if (args.size() < 2) {
    out << "usage: check_extensions <root> <allow-list> [skip ...]\n";
    return 2;
  }
  std::error_code ec;
  // The error_code overloads return false for a missing path instead of throwing, so it ends in
  // exit code 2.
  if (!fs::is_directory(args[0], ec) || !fs::is_regular_file(args[1], ec)) {
    out << "check_extensions: no folder " << args[0] << " or no allow-list " << args[1] << "\n";
    return 2;
  }
  AllowList allowed;
  std::string error;
  if (!parse_allow_list(read_file(args[1]), &allowed, &error)) {
    out << args[1] << ": " << error << "\n";
    return 2;
  }
  const std::vector<fs::path> skip(args.begin() + 2, args.end());
  const std::vector<Finding> found = scan_tree(args[0], allowed, skip);
  for (const Finding& f : found) {
    out << f.path;
    if (f.line > 0) out << ":" << f.line;
    out << ": extension ." << f.ext << " is not in the allow-list (in \"" << f.text << "\")\n";
  }
  if (!found.empty()) {
    out << found.size() << " foreign extension(s); use the system's own, or add one to "
        << args[1] << " with what it is for\n";
    return 1;
  }
  return 0;
}

}  // namespace tree_check
