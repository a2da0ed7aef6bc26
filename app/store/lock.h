// One writer at a time for an album and for the catalogue, across processes: an flock on a lock file
// in the folder, which also names the holder's pid for the message a second writer gives.
#pragma once

#include <string>

namespace pub {

extern const char* const kLockFile;

class StoreLock {
  public:
    // Waits a few seconds for the lock of `folder` (ends with "/"), then throws a StoreError saying
    // that `what` ("album NAME") is being changed by another albrava.
    StoreLock(const std::string& folder, const std::string& what);
    ~StoreLock();
    StoreLock(StoreLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    StoreLock& operator=(StoreLock&&) = delete;

  private:
    int fd_ = -1;
};

// A copy on its way into an album under a temporary name, locked while it is written so that a
// clean-up by another writer leaves it alone. Removed again unless kept.
class PendingCopy {
  public:
    PendingCopy(const std::string& folder, const std::string& ext);
    ~PendingCopy();
    PendingCopy(const PendingCopy&) = delete;
    PendingCopy& operator=(const PendingCopy&) = delete;

    const std::string& path() const { return path_; }
    // Renames the copy to `finalPath`; throws a StoreError when it cannot.
    void keepAs(const std::string& finalPath);

    // Whether `name` is the form of a temporary copy name.
    static bool IsPendingName(const std::string& name);
    // Removes the temporary copy `path` unless its writer still holds it.
    static void RemoveIfAbandoned(const std::string& path);

  private:
    std::string path_;
    int fd_ = -1;
};

}  // namespace pub
