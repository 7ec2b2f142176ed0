// A scratch directory for a test or a benchmark: made fresh under the system's temporary directory and
// removed with everything in it when the object goes, so that nothing is left behind outside the build
// folder.
//   TempDir dir; ASSERT_TRUE(WriteWholeFile(dir / "out.txt", Bytes("x")));
#pragma once

#include <filesystem>
#include <string>

namespace qh::test {

class TempDir {
 public:
  TempDir();   // throws std::runtime_error when no directory can be made
  ~TempDir();  // gives back permissions a test took away, so that everything can be removed
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Returns path() / name.
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace qh::test
