#include <dlfcn.h>

#include "qinghua/app/shared_module.h"

namespace qh {
namespace {

// Returns dlerror()'s message, or `fallback` when it has none.
Error LastError(const char* fallback) {
  const char* message = ::dlerror();
  return Error(message ? message : fallback);
}

}  // namespace

Result<SharedModule> SharedModule::Open(const std::filesystem::path& path) {
  // RTLD_NOW: a missing library or symbol fails here, not at some later call. RTLD_LOCAL: the module's
  // symbols stay out of everyone else's lookups. RTLD_NODELETE: the libraries a module brings (Qt's among
  // them) leave exit handlers and threads behind, which must not outlive their code.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle) return LastError("cannot be loaded");
  return SharedModule(handle);
}

Result<void*> SharedModule::Symbol(const char* name) const {
  ::dlerror();  // a null symbol is told from a missing one by dlerror() alone
  void* address = ::dlsym(handle_.get(), name);
  if (const char* message = ::dlerror()) return Error(message);
  if (!address) return Error(std::string(name) + " is null");
  return address;
}

void SharedModule::Close::operator()(void* handle) const {
  ::dlclose(handle);
}

}  // namespace qh
