// Prints the translation template that the language menu saves (English texts,
// built-in tables only), so the translation check can compare its keys with
// the keys that the code uses.
#include <iostream>

#include "lang/language.hpp"

int main() {
  std::cout << veltrix::lang::write_translation_template("en");
  return std::cout ? 0 : 1;
}
