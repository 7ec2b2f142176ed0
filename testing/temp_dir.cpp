/*
 * Creates a uniquely named scratch directory and removes it on destruction. Owner permissions are
 * restored on the directory and everything in it first, so that contents a test locked can still
 * be deleted. Every filesystem error in the destructor is ignored.
 */
#include "qinghua/testing/temp_dir.h"

#include <random>
#include <stdexcept>
#include <system_error>

namespace qh::test {

TempDir::TempDir() {
  // A random name, taken only when no directory of that name exists yet.
  std::random_device random;
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  // create_directory returns false when the name already exists or on an error, so up to 100
  // random names are tried before giving up.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate = base / ("qinghua-test-" + std::to_string(random()));
    std::error_code error;
    if (std::filesystem::create_directory(candidate, error)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                               ignored);
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace qh::test
