// The window tests need an X display. Rather than asking every runner
// (ctest, CI as root on a headless machine) for one, the binary starts
// itself again under xvfb-run with its own virtual screen; listing the
// tests needs no display and runs directly.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kMarker = "QUORVEL_UNDER_XVFB";

bool only_listing(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]).starts_with("--gtest_list_tests")) return true;
  return false;
}

[[noreturn]] void run_under_xvfb(int argc, char** argv) {
  // Parallel test runs each look for a free display from a different start.
  const std::string first_display = std::to_string(100 + ::getpid() % 800);
  std::vector<std::string> args{"xvfb-run",
                                "-a",
                                "-n",
                                first_display,
                                "-s",
                                "-screen 0 800x1000x24 -nolisten tcp",
                                "env",
                                std::string(kMarker) + "=1",
                                "/proc/self/exe"};
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) args.back() = std::string(self, static_cast<std::size_t>(n));
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  std::vector<char*> c_args;
  for (auto& a : args) c_args.push_back(a.data());
  c_args.push_back(nullptr);
  ::execvp("xvfb-run", c_args.data());
  std::perror("window tests: cannot run xvfb-run (scripts/deps installs xvfb and xauth)");
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv(kMarker) == nullptr && !only_listing(argc, argv)) run_under_xvfb(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
