// A shared object loaded at run time (dlopen) and the functions looked up in it by name, for code that only
// some runs need and whose libraries the others should not pay for.
//   auto opened = SharedModule::Open(path);
//   if (auto* module = std::get_if<SharedModule>(&opened)) auto entry = module->Function<int(int)>("entry");
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <variant>

namespace qh {

// A loaded shared object, handed back (dlclose) with the value. Its code stays mapped until the process
// ends, since what its libraries leave behind (exit handlers, threads) may still run it.
class SharedModule {
 public:
  // Returns the module at `path` with every symbol it needs resolved, or dlerror()'s reason why not.
  static std::variant<SharedModule, std::string> Open(const std::filesystem::path& path);

  // Returns the function `name` of this module as a `Signature`, or dlerror()'s reason why there is none.
  // The pointer is valid while the module is.
  template <typename Signature>
  std::variant<Signature*, std::string> Function(const char* name) const {
    std::variant<void*, std::string> found = Symbol(name);
    if (auto* reason = std::get_if<std::string>(&found)) return std::move(*reason);
    return reinterpret_cast<Signature*>(std::get<void*>(found));
  }

 private:
  struct Close {
    void operator()(void* handle) const;
  };

  explicit SharedModule(void* handle) : handle_(handle) {}
  std::variant<void*, std::string> Symbol(const char* name) const;

  std::unique_ptr<void, Close> handle_;
};

}  // namespace qh
