// A shared object loaded at run time (dlopen) and the functions looked up in it by name, for code that only
// some runs need and whose libraries the others should not pay for.
//   Result<SharedModule> opened = SharedModule::Open(path);
//   if (!opened.ok()) return Fail(opened.error().message());
//   Result<int (*)(int)> entry = opened->Function<int(int)>("entry");
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "qinghua/text/result.h"

namespace qh {

// A loaded shared object, handed back (dlclose) with the value. Its code stays mapped until the process
// ends, since what its libraries leave behind (exit handlers, threads) may still run it.
class SharedModule {
 public:
  // Returns the module at `path` with every symbol it needs resolved, or dlerror()'s reason why not.
  static Result<SharedModule> Open(const std::filesystem::path& path);

  // Returns the function `name` of this module as a `Signature`, or dlerror()'s reason why there is none.
  // The pointer is valid while the module is.
  template <typename Signature>
  Result<Signature*> Function(const char* name) const {
    Result<void*> found = Symbol(name);
    if (!found.ok()) return found.error();
    return reinterpret_cast<Signature*>(*found);
  }

 private:
  struct Close {
    void operator()(void* handle) const;
  };

  explicit SharedModule(void* handle) : handle_(handle) {}
  Result<void*> Symbol(const char* name) const;

  std::unique_ptr<void, Close> handle_;
};

}  // namespace qh
