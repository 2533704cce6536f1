#include "platform/library.hpp"

#include <dlfcn.h>

namespace vltx::platform {

base::Result<SharedLibrary> SharedLibrary::open(const std::string& name) {
  // RTLD_LOCAL: its symbols resolve nothing of ours, nor ours its.
  void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    return base::Failure(why != nullptr ? std::string(why) : name + ": не загружена");
  }
  return SharedLibrary(handle);
}

void* SharedLibrary::find(const char* symbol) const { return ::dlsym(handle_, symbol); }

}  // namespace vltx::platform
