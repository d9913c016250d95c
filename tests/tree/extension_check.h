// Tree check: every file name in the source tree and every extension named in a string literal
// must be one of the extensions the system uses, listed with their purpose in file_extensions.txt.
#pragma once

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tree_check {

// One string literal of a source file (C and C++: the literal's text between the quotes;
// other text files: a double-quoted or back-quoted span of one line).
struct Literal {
  int line = 0;
  std::string text;
};

// One extension outside the allow-list: where it stands, the extension (without the dot) and
// the literal or file name that carries it.
struct Finding {
  std::string path;
  int line = 0;  // 0 for a file name
  std::string ext;
  std::string text;
};

// Extension (lower case, without the dot) → what it is for.
using AllowList = std::map<std::string, std::string>;

// Reads an allow-list: one extension a line, then what it is for; '#' starts a comment line.
// A line without a purpose, or an extension given twice, is an error: false and *error says why.
[[nodiscard]] bool parse_allow_list(std::string_view text, AllowList* out, std::string* error);

// The string literals of C or C++ source text, comments and character literals left out.
std::vector<Literal> cpp_literals(std::string_view text);
// The double-quoted and back-quoted spans of every line of other text files.
std::vector<Literal> text_literals(std::string_view text);

// The extensions (as written, without the dot) that a literal names: a dot after a name
// character, a wildcard or a format field, or at the start, followed by a letter and at most
// four more letters or digits, and then no further name character.
std::vector<std::string> literal_extensions(std::string_view literal);

// Walks `root` (hidden entries, the build and fuzz output folders at the top and every path in
// `skip` left out) and returns every file name and literal whose extension is not allowed.
std::vector<Finding> scan_tree(const std::filesystem::path& root, const AllowList& allowed,
                               const std::vector<std::filesystem::path>& skip);

// The command: check_extensions <root> <allow-list> [skip ...]. Prints the findings to `out`;
// returns 0 when there are none, 1 when there are, 2 on bad arguments or a bad allow-list.
int run_check(const std::vector<std::string>& args, std::ostream& out);

}  // namespace tree_check
