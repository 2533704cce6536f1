/*
 * Names the calling thread, cutting the name to the system's limit first.
 */
#include "platform/thread.hpp"

#include <pthread.h>

#include <cstring>
#include <string>

namespace vltx::platform {

void name_this_thread(const char* name) {
  // Linux refuses names longer than 15 bytes outright, so a longer name is cut rather than lost.
  std::string kept(name, strnlen(name, 15));
  (void)::pthread_setname_np(::pthread_self(), kept.c_str());
}

}  // namespace vltx::platform
