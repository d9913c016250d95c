// Command-line front of the tree check of file extensions (see extension_check.h).
#include <iostream>
#include <string>
#include <vector>

#include "tests/tree/extension_check.h"

int main(int argc, char** argv) {
  return tree_check::run_check(std::vector<std::string>(argv + 1, argv + argc), std::cout);
}
