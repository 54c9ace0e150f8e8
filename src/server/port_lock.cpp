#include "server/port_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace server {

namespace {

bool LockWhole(int fd, short type, bool wait) {
  struct flock l {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  for (;;) {
    if (::fcntl(fd, wait ? F_SETLKW : F_SETLK, &l) == 0) return true;
    if (errno != EINTR) return false;
  }
}

std::string ReadAll(int fd) {
  std::string out;
  char buf[512];
  ::lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
  return out;
}

}  // namespace

std::string PortShare::Folder(std::string* error) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string dir = runtime && *runtime ? std::string(runtime) + "/dorv-backend"
                                        : "/tmp/dorv-backend-" + std::to_string(::getuid());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = "cannot make " + dir + ": " + std::strerror(errno);
    return "";
  }
  struct stat st {};
  // Not followed if it is a link; it must be this user's own folder that nobody else may write.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
      (st.st_mode & (S_IWGRP | S_IWOTH))) {
    *error = dir + " is not a folder of this user's that only it may write";
    return "";
  }
  return dir;
}

bool PortShare::Join(const std::string& host, int port, const std::string& dbIdentity,
                     const std::string& dbDescription, std::string* error) {
  std::string dir = Folder(error);
  if (dir.empty()) return false;
  std::string name;
  for (char c : host) name += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-') ? c : '_';
  std::string path = dir + "/" + name + "_" + std::to_string(port) + ".db";
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  std::string mine = dbIdentity + "\n" + dbDescription + "\n";
  if (LockWhole(fd_, F_WRLCK, false)) {
    // Alone: this process starts the group and names its database.
    if (::ftruncate(fd_, 0) != 0 || ::pwrite(fd_, mine.data(), mine.size(), 0) != ssize_t(mine.size())) {
      *error = "cannot write " + path + ": " + std::strerror(errno);
      return false;
    }
    // Turned into a shared lock in one step: nobody can take it over in between.
    if (!LockWhole(fd_, F_RDLCK, true)) {
      *error = "cannot lock " + path + ": " + std::strerror(errno);
      return false;
    }
    return true;
  }
  // Others share the address: wait for the first to have written (it holds the lock alone until
  // then), and compare.
  if (!LockWhole(fd_, F_RDLCK, true)) {
    *error = "cannot lock " + path + ": " + std::strerror(errno);
    return false;
  }
  std::string theirs = ReadAll(fd_);
  if (theirs.substr(0, theirs.find('\n')) != dbIdentity) {
    std::string what = theirs.find('\n') == std::string::npos ? "" : theirs.substr(theirs.find('\n') + 1);
    while (!what.empty() && what.back() == '\n') what.pop_back();
    *error = "the processes already sharing " + host + ":" + std::to_string(port) + " serve another database (" +
             what + "), not " + dbDescription + "; a shared address is for the processes of one deployment";
    return false;
  }
  return true;
}

PortShare::~PortShare() {
  if (fd_ >= 0) ::close(fd_);
}

std::string StoreIdentity(const std::string& spec) {
  if (spec.rfind("sqlite:", 0) == 0) {
    std::string file = spec.substr(7);
    char full[PATH_MAX];
    // The file may not exist yet: its folder's full path and its name.
    std::string folder = file.find('/') == std::string::npos ? "." : file.substr(0, file.rfind('/'));
    std::string base = file.substr(file.find('/') == std::string::npos ? 0 : file.rfind('/') + 1);
    if (::realpath(folder.empty() ? "/" : folder.c_str(), full)) return "sqlite:" + std::string(full) + "/" + base;
    return spec;
  }
  // postgresql://user:password@host:port/db?options: the password is left out.
  std::string s = spec;
  size_t scheme = s.find("://");
  size_t at = s.find('@', scheme == std::string::npos ? 0 : scheme + 3);
  if (scheme != std::string::npos && at != std::string::npos) {
    size_t colon = s.find(':', scheme + 3);
    if (colon != std::string::npos && colon < at) s.erase(colon, at - colon);
  }
  size_t q = s.find("password=");
  if (q != std::string::npos) {
    size_t end = s.find('&', q);
    s.erase(q, end == std::string::npos ? std::string::npos : end - q);
  }
  return s;
}

}  // namespace server
