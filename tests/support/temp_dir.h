// A temporary folder for tests that write files.
#pragma once

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tarivo::test_support {

// A fresh folder under the system's temporary folder, removed with everything in it.
//   TempDir temp("writer");  save_excel(table, temp / "out.xlsx");
class TempDir {
 public:
  explicit TempDir(std::string_view purpose = "test") {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("tarivo-" + std::string(purpose) + "-" + std::to_string(random()) +
             std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  // The names of the files in the folder, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      out.push_back(entry.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace tarivo::test_support
