// The process-wide registry behind its lock; for this room's files only.
#pragma once

#include <shared_mutex>

#include "lang/language.hpp"

namespace veltrix::lang::detail {

struct RegistryHolder {
  std::shared_mutex mutex;
  LanguageRegistry registry;
};

// Made on first use (built-in tables, current "ru"), never destroyed.
RegistryHolder& registry_holder();

}  // namespace veltrix::lang::detail
