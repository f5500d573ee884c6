/*
 * Builds a throwaway directory tree that stands in for a machine, and runs shell commands whose
 * output tests compare against. The constructor fixes the root, the other methods resolve their
 * relative paths against it, and the destructor deletes the tree. The two command helpers report a
 * failed command as a non-fatal test failure and still return whatever was read.
 */
#include "machine_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace dravik::testing {

MachineDir::MachineDir() {
  char pattern[] = "/tmp/dravik-machine-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = made;
  makeDirectory("dosdevices");
  makeDirectory("drive_c");
  makeDirectory("system32");
  makeDirectory("disks");
  // The target is stored as text and resolved from dosdevices/, hence the leading "..".
  link("dosdevices/c:", "../drive_c");
}

MachineDir::~MachineDir() {
  // The error_code overload reports failure without throwing, which a destructor must not do.
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

void MachineDir::write(std::string_view relative, std::string_view bytes, unsigned mode) const {
  const std::filesystem::path file = path(relative);
  std::filesystem::create_directories(file.parent_path());
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // Runs after the inner block has flushed and closed the stream; chmod sets the mode exactly,
  // whatever the umask, even 0.
  chmod(file.c_str(), static_cast<mode_t>(mode));
}

void MachineDir::makeDirectory(std::string_view relative) const {
  std::filesystem::create_directories(path(relative));
}

void MachineDir::link(std::string_view relative, std::string_view target) const {
  std::filesystem::create_directory_symlink(std::string(target), path(relative));
}

std::string MachineDir::read(std::string_view relative) const {
  std::ifstream in(path(relative), std::ios::binary);
  std::ostringstream text;
  // A missing file and an empty one both give "".
  text << in.rdbuf();
  return text.str();
}

bool MachineDir::exists(std::string_view relative) const {
  // lstat does not follow links, so a dangling link counts as existing.
  struct stat st {};
  return lstat(path(relative).c_str(), &st) == 0;
}

std::string Iconv(std::string_view utf8, const std::string& to) {
  char in[] = "/tmp/dravik-iconv-XXXXXX";
  const int fd = mkstemp(in);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  if (::write(fd, utf8.data(), utf8.size()) != static_cast<ssize_t>(utf8.size())) {
    ::close(fd);
    throw std::runtime_error("write failed");
  }
  ::close(fd);
  const std::string command = "iconv -f UTF-8 -t " + to + " " + in;
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int status = pclose(pipe);
    EXPECT_EQ(status, 0) << command << ": is iconv installed?";
  } else {
    ADD_FAILURE() << "cannot run " << command;
  }
  unlink(in);
  return out;
}

std::string CommandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return out;
  }
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // pclose returns a wait status, not the exit code: exit 3 shows as 768.
  EXPECT_EQ(pclose(pipe), 0) << command;
  return out;
}

}  // namespace dravik::testing
