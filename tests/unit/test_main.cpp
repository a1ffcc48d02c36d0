// Runs the tests of one process with a private home and XDG directories of its own.
#include "log_capture.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/plotloom-test-XXXXXX";
  std::string root = g_mkdtemp(pattern.data());
  g_setenv("HOME", root.c_str(), TRUE);
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
    std::string dir = root + "/" + name;
    std::filesystem::create_directories(dir);
    g_setenv(name, dir.c_str(), TRUE);
  }
  plotloom::test::installLogCapture();
  testing::InitGoogleTest(&argc, argv);
  int result = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  return result;
}
