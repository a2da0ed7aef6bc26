// Lock files and temporary copies of the album store.
#include "app/store/lock.h"

#include "app/store/pub.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace pub {

// Guards album folders with flock, which the kernel drops when the holding process closes the file
// or dies, so no stale lock needs clearing. StoreLock and PendingCopy both open first, lock second
// and then compare the descriptor with the path, because the name can be deleted or replaced
// between those two steps. An emptied path_ tells the PendingCopy destructor that the file was
// kept.
const char* const kLockFile = ".lock";

namespace {

const char* const kPendingPrefix = ".import-";
// Long enough for another albrava to finish saving one change; short enough to answer a person.
constexpr auto kLockWait = std::chrono::seconds(5);

[[noreturn]] void fail(const std::string& what, int err) {
    throw StoreError(what + ": " + std::strerror(err));
}

// Compares device and inode of the open file with what the path names now; a path that is gone
// counts as a different place.
bool samePlace(int fd, const std::string& path) {
    struct stat a {
    }, b{};
    return fstat(fd, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Digits are read up to the first other character, so "4711\n" gives "4711"; an empty file gives
// an empty string and the message leaves the pid out.
std::string holderOf(int fd) {
    char buf[32] = {};
    ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
    std::string pid;
    for (ssize_t i = 0; i < n && buf[i] >= '0' && buf[i] <= '9'; ++i) pid += buf[i];
    return pid;
}

}  // namespace

StoreLock::StoreLock(const std::string& folder, const std::string& what) {
    const std::string path = folder + kLockFile;
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    for (;;) {
        // O_CREAT makes a missing lock file, so ENOENT here means that the folder itself is
        // missing.
        fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd_ < 0) {
            if (errno == ENOENT) throw StoreError(what + " no longer exists");
            fail(path, errno);
        }
        while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) {
                int err = errno;
                close(fd_);
                fail(path, err);
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                const std::string pid = holderOf(fd_);
                close(fd_);
                throw StoreError(what + " is being changed by another albrava" +
                                 (pid.empty() ? std::string() : " (pid " + pid + ")"));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The holder before us may have deleted the folder, or the folder came back anew.
        if (samePlace(fd_, path)) break;
        // This lock is on a file that the path no longer names and would exclude nobody, so the
        // loop opens the path again.
        close(fd_);
        struct stat st {};
        if (stat(folder.c_str(), &st) != 0) throw StoreError(what + " no longer exists");
    }
    const std::string pid = std::to_string(getpid()) + "\n";
    if (ftruncate(fd_, 0) != 0 ||
        pwrite(fd_, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
        int err = errno;
        close(fd_);
        fail(path, err);
    }
}

StoreLock::~StoreLock() {
    if (fd_ >= 0) close(fd_);  // closing releases the lock
}

PendingCopy::PendingCopy(const std::string& folder, const std::string& ext) {
    const std::string suffix = "." + ext;
    for (int attempt = 0;; ++attempt) {
        path_ = folder + kPendingPrefix + "XXXXXX" + suffix;
        // The suffix length keeps the extension behind the six replaced characters, as in
        // ".import-Ab12Cd.jpg", where it is 4.
        fd_ = mkostemps(path_.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
        if (fd_ < 0) fail(folder, errno);
        // A clean-up may have taken the name between its creation and the lock: then take another.
        if (flock(fd_, LOCK_EX) == 0 && samePlace(fd_, path_)) return;
        close(fd_);
        fd_ = -1;
        if (attempt == 3) throw StoreError(folder + ": no temporary copy could be made");
    }
}

PendingCopy::~PendingCopy() {
    if (!path_.empty()) unlink(path_.c_str());
    if (fd_ >= 0) close(fd_);
}

void PendingCopy::keepAs(const std::string& finalPath) {
    if (rename(path_.c_str(), finalPath.c_str()) != 0) fail(finalPath, errno);
    path_.clear();
}

bool PendingCopy::IsPendingName(const std::string& name) {
    return name.compare(0, std::strlen(kPendingPrefix), kPendingPrefix) == 0;
}

void PendingCopy::RemoveIfAbandoned(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return;
    // Getting the lock at once shows that no writer holds the copy any more.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) unlink(path.c_str());
    close(fd);
}

}  // namespace pub
