// Shared libraries opened while the program runs, for a dependency that most
// runs never need (the HTTP library of the drand fetches): the program starts
// without mapping it and the libraries it pulls in.
#pragma once

#include <string>

#include "base/result.hpp"

namespace vltx::platform {

// An opened library. It stays loaded for the rest of the process: closing a
// library whose threads, handlers or caches may still be in use is never safe.
class SharedLibrary {
 public:
  // Opens the library with the file name `name` ("libcurl.so.4"), looked for
  // where the loader looks for the program's own libraries, every symbol
  // bound at once. Fails with the loader's text, which names the library.
  static base::Result<SharedLibrary> open(const std::string& name);

  // The address of `symbol`; nullptr when the library has none.
  void* find(const char* symbol) const;

 private:
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  void* handle_ = nullptr;
};

}  // namespace vltx::platform
