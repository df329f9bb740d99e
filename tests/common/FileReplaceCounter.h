#pragma once
// Counts how often a file is replaced by a rename onto its name (the way the settings store and
// the profile writer store a file), from the file system's own notifications.
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>

class FileReplaceCounter {
public:
    explicit FileReplaceCounter(const std::string& fileName)
    {
        const size_t slash = fileName.rfind('/');
        folder_ = fileName.substr(0, slash);
        name_ = fileName.substr(slash + 1);
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0)
            ::inotify_add_watch(fd_, folder_.c_str(), IN_MOVED_TO);
    }
    ~FileReplaceCounter()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileReplaceCounter(const FileReplaceCounter&) = delete;
    FileReplaceCounter& operator=(const FileReplaceCounter&) = delete;

    // Replaces since the last call (-1 when the notifications are not available).
    int take()
    {
        if (fd_ < 0)
            return -1;
        int count = 0;
        alignas(inotify_event) char buf[8192];
        for (;;) {
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                if (e->len && name_ == e->name)
                    ++count;
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        return count;
    }

private:
    int fd_ = -1;
    std::string folder_;
    std::string name_;
};
