#include "tools/luminaural/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace luminaural::cli {

namespace {

// The temporary file the signal handler must remove; a fixed buffer, since
// the handler may only make async-signal-safe calls.
char gPending[4096];
volatile sig_atomic_t gHasPending = 0;

extern "C" void onTerminatingSignal(int signal) {
  if (gHasPending) unlink(gPending);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

std::string nameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

void removePendingOutputOnSignals() {
  struct sigaction action {};
  action.sa_handler = onTerminatingSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

OutputFile::~OutputFile() {
  discard();
}

bool OutputFile::open(const std::string& path, std::string& error) {
  path_ = path;
  if (path == "-") {
    fd_ = STDOUT_FILENO;
    return true;
  }
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) {
      error = std::strerror(errno);
      return false;
    }
    ownsDescriptor_ = true;
    return true;
  }

  const std::string temporary = folderOf(path) + "/." + nameOf(path) + ".luminaural-XXXXXX";
  if (temporary.size() >= sizeof gPending) {
    error = "path too long";
    return false;
  }
  // mkstemp fills in the buffer the signal handler reads; the flag is set
  // first so a signal that lands during creation still finds the name.
  std::memcpy(gPending, temporary.c_str(), temporary.size() + 1);
  gHasPending = 1;
  fd_ = mkstemp(gPending);
  if (fd_ < 0) {
    gHasPending = 0;
    error = "cannot create a file in " + folderOf(path) + ": " + std::strerror(errno);
    return false;
  }
  temporary_ = gPending;
  ownsDescriptor_ = true;
  // mkstemp makes the file private; give it the permissions a new file
  // would get.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd_, 0666 & ~mask);
  return true;
}

bool OutputFile::closeDescriptor(std::string& error) {
  if (fd_ < 0 || !ownsDescriptor_) {
    fd_ = -1;
    return true;
  }
  const int rc = ::close(fd_);
  fd_ = -1;
  if (rc != 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

bool OutputFile::commit(std::string& error) {
  if (temporary_.empty()) return true;
  if (rename(temporary_.c_str(), path_.c_str()) != 0) {
    error = std::strerror(errno);
    return false;
  }
  gHasPending = 0;
  temporary_.clear();
  return true;
}

void OutputFile::discard() {
  if (fd_ >= 0 && ownsDescriptor_) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) {
    unlink(temporary_.c_str());
    gHasPending = 0;
    temporary_.clear();
  }
}

}  // namespace luminaural::cli
