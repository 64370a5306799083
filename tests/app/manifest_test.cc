// The application manifest as Windows reads it from the program file: this test program carries
// the program's own (tarivo.manifest).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

// The manifest among the resources of this program, or "" when it has none.
std::string own_manifest() {
  const HRSRC found = ::FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  if (found == nullptr) return {};
  const HGLOBAL loaded = ::LoadResource(nullptr, found);
  const void* data = loaded != nullptr ? ::LockResource(loaded) : nullptr;
  if (data == nullptr) return {};
  return std::string(static_cast<const char*>(data), ::SizeofResource(nullptr, found));
}

TEST(Manifest, AsksForLongPathsPerMonitorScalingNoAdministratorAndKnowsTheSystems) {
  const std::string manifest = own_manifest();
  ASSERT_FALSE(manifest.empty()) << "no manifest";
  const char* parts[] = {
      "<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true<",
      ">PerMonitorV2<",
      "<requestedExecutionLevel level=\"asInvoker\"",
      "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // Windows 10 and 11
      "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1
      "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // 8
      "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // 7
  };
  for (const char* part : parts) {
    EXPECT_NE(manifest.find(part), std::string::npos) << part;
  }
}

}  // namespace
