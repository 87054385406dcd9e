#pragma once
// A fresh folder under the temporary directory ($TMPDIR, else /tmp), with a
// name of its own, removed with everything in it when it goes. Every file a
// test writes lives in one, so that a test run leaves nothing behind.
//
//   quorvel::testing::TempFolder dir("quorvel-scan");
//   write_picture(dir / "code.png", ...);

#include <filesystem>
#include <string>
#include <utility>

namespace quorvel::testing {

class TempFolder {
 public:
  // `prefix` starts the folder's name, so that whoever looks while a test
  // runs sees whose it is. Throws std::runtime_error naming the folder.
  explicit TempFolder(const std::string& prefix = "quorvel-test");
  // Under `parent` instead of the temporary directory.
  TempFolder(const std::filesystem::path& parent, const std::string& prefix);
  ~TempFolder();
  TempFolder(TempFolder&& other) noexcept;
  TempFolder& operator=(TempFolder&& other) noexcept;
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  // Writes `text` into `name` (folders made as needed) and gives its path.
  std::filesystem::path write(const std::string& name, const std::string& text) const;
  // An empty subfolder `name`, emptied first when it exists.
  std::filesystem::path fresh_subfolder(const std::string& name) const;

  // For a folder that outlives the process that made it (a server that one
  // program starts and another stops): release() keeps the folder and gives
  // its path; adopt() takes such a folder over, to be removed here.
  std::filesystem::path release();
  static TempFolder adopt(std::filesystem::path path);

 private:
  struct Adopted {};
  TempFolder(Adopted, std::filesystem::path path) : path_(std::move(path)) {}
  void remove() noexcept;

  std::filesystem::path path_;
};

// Where to make a folder that a program run as `user` must reach (the tests
// run as root hand files to an unprivileged user): the temporary directory
// if that user may enter it, else the system's shared one (/tmp), for a
// TMPDIR of root's own. When not root, the temporary directory.
std::filesystem::path temp_parent_for(const std::string& user);

// A subfolder of one folder per test program, named after the running test
// case: for fixtures that want the test's name on its files. The program's
// folder goes when the program exits.
std::filesystem::path test_case_folder(const std::string& prefix);

}  // namespace quorvel::testing
