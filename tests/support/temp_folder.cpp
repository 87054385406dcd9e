/*
 * Owns temporary folders through a single field: a non-empty path_ is a folder to delete, an empty
 * one means there is nothing to do. Construction makes the folder on disk, while moving and
 * releasing hand the path on and leave the source empty, so that one object at a time answers for
 * the deletion. Fixtures can instead share one folder per prefix, held until the program exits.
 */
#include "temp_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "spawn.h"

namespace quorvel::testing {

namespace fs = std::filesystem;

namespace {

// Whether `user` may enter `dir`, its parents included.
bool user_reaches(const std::string& user, const fs::path& dir) {
  // Asks the system by running `test -x` as that user, because root's own access check would say
  // nothing about another account. A failed start, a death by signal or a nonzero exit all count
  // as no.
  int error = 0;
  const pid_t pid =
      spawn_logged({"/usr/sbin/runuser", "-u", user, "--", "/usr/bin/test", "-x", dir.string()}, "/dev/null",
                   /*append=*/true, error);
  int status = 0;
  return error == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

fs::path temp_parent_for(const std::string& user) {
  const fs::path tmp = fs::temp_directory_path();
  // The root check comes first: runuser can only switch users for root, so other callers never
  // start it.
  if (geteuid() != 0 || user_reaches(user, tmp)) return tmp;
  return P_tmpdir;
}

TempFolder::TempFolder(const std::string& prefix) : TempFolder(fs::temp_directory_path(), prefix) {}

TempFolder::TempFolder(const fs::path& parent, const std::string& prefix) {
  // mkdtemp replaces the six X's in place, so the string must be writable and afterwards holds the
  // real name. The folder is open to its owner only (mode 0700).
  std::string pattern = (parent / (prefix + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("temp folder: cannot make " + pattern + ": " + std::system_category().message(errno));
  path_ = pattern;
}

TempFolder::~TempFolder() { remove(); }

// A plain move leaves a path in an unspecified state; the exchange makes it surely empty, so the
// source's destructor deletes nothing.
TempFolder::TempFolder(TempFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TempFolder& TempFolder::operator=(TempFolder&& other) noexcept {
  // Without this check, assigning a folder to itself would delete it.
  if (this != &other) {
    remove();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

void TempFolder::remove() noexcept {
  if (path_.empty()) return;
  std::error_code ignored;  // a destructor has no one to tell; the name says whose it was
  fs::remove_all(path_, ignored);
  path_.clear();
}

fs::path TempFolder::write(const std::string& name, const std::string& text) const {
  const fs::path file = path_ / name;
  // `name` may hold folders itself: "a/b.txt" makes "a" first.
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out << text;
  if (!out) throw std::runtime_error("temp folder: cannot write " + file.string());
  return file;
}

fs::path TempFolder::fresh_subfolder(const std::string& name) const {
  const fs::path dir = path_ / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

fs::path TempFolder::release() { return std::exchange(path_, {}); }

TempFolder TempFolder::adopt(fs::path path) { return TempFolder(Adopted{}, std::move(path)); }

fs::path test_case_folder(const std::string& prefix) {
  // Statics go at exit, after the last test case of the program.
  static std::map<std::string, TempFolder> programs;
  // Looked up before emplacing, since building the TempFolder argument makes a folder on disk even
  // when the prefix is already there.
  auto program = programs.find(prefix);
  if (program == programs.end()) program = programs.emplace(prefix, TempFolder(prefix)).first;
  // Call this only while a test case runs; outside one, GoogleTest has no current test and gives
  // null.
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name();
  // Parameterised tests have slashes in their names, which would nest folders: "All/Scan" and
  // "reads/0" become "All_Scan_reads_0".
  for (char& c : name)
    if (c == '/') c = '_';
  return program->second.fresh_subfolder(name);
}

}  // namespace quorvel::testing
