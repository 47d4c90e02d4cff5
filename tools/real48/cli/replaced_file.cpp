#include "cli/replaced_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "cli/io.h"
#include "failures/text.h"

namespace real48tool {

namespace {

using Clock = std::chrono::steady_clock;

// The name at the end of a chain of symbolic links (each relative one
// read from its link's folder); the name itself when it is none.
std::string followLinks(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
        std::string link(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 255) + 1, '\0');
        const ssize_t n = readlink(path.c_str(), link.data(), link.size());
        if (n < 0) failValue("cannot read the link " + quotedWhole(path) + ": " + reason(errno));
        link.resize(static_cast<std::size_t>(n));
        const std::size_t slash = path.rfind('/');
        path = link.starts_with('/') || slash == std::string::npos ? link : path.substr(0, slash + 1) + link;
    }
    failValue("cannot replace " + quotedWhole(path) + ": " + reason(ELOOP));
}

std::string typeName(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a file";
}

mode_t newFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

std::string randomSuffix() {
    static std::uint64_t state = static_cast<std::uint64_t>(getpid()) * 0x9E3779B97F4A7C15ULL ^
                                 static_cast<std::uint64_t>(Clock::now().time_since_epoch().count());
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, state);
    return std::string(text, 6);
}

}  // namespace

const char* LoadTarget::current_ = nullptr;

LoadTarget::~LoadTarget() {
    discard();
    if (kind_ != Kind::standardOutput && descriptor_ >= 0 && !closed_) ::close(descriptor_);
}

void LoadTarget::discard() {
    if (current_ == nullptr) return;
    ::unlink(current_);
    current_ = nullptr;
}

void LoadTarget::closeChecked() {
    closed_ = true;
    if (::close(descriptor_) != 0 && errno != EINTR) failKept(reason(errno));
}

LoadTarget::LoadTarget(const std::string& given, bool splitLinks) : shown_(quotedWhole(given)) {
    if (given == "-") {
        kind_ = Kind::standardOutput;
        descriptor_ = 1;
        return;
    }
    path_ = followLinks(given);
    struct stat status {};
    const bool exists = ::stat(path_.c_str(), &status) == 0;
    if (!exists && errno != ENOENT) failValue("cannot look at " + shown_ + ": " + reason(errno));
    if (exists && S_ISFIFO(status.st_mode)) {
        kind_ = Kind::fifo;
        descriptor_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
        if (descriptor_ < 0) failValue("cannot open " + shown_ + ": " + reason(errno));
        return;
    }
    if (exists && !S_ISREG(status.st_mode)) {
        failValue("cannot replace " + shown_ + ": it is " + typeName(status.st_mode) +
                  ", not a regular file (-o - writes the records to standard output)");
    }
    if (exists && status.st_nlink > 1 && !splitLinks) {
        failValue(shown_ + " has " + std::to_string(status.st_nlink) +
                  " hard links: replacing it would leave the other names with the old records; give "
                  "--break-hard-links to replace this name alone");
    }
    const std::size_t slash = path_.rfind('/');
    folder_ = slash == std::string::npos ? "." : slash == 0 ? "/" : path_.substr(0, slash);
    base_ = slash == std::string::npos ? path_ : path_.substr(slash + 1);
    if (base_.empty() || base_ == "." || base_ == "..") failValue("bad -o " + shown_ + ": not a file name");
    existed_ = exists;
    const mode_t mode = exists ? status.st_mode & 07777 : newFileMode();
    descriptor_ = ::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (descriptor_ < 0) {
        // No unnamed files here: a named one, removed again unless the
        // tool is killed outright.
        temporary_ = folder_ + "/." + base_ + ".XXXXXX";
        descriptor_ = mkostemp(temporary_.data(), O_CLOEXEC);
        if (descriptor_ < 0) {
            failValue("cannot create a file in " + quotedWhole(folder_) + " to replace " + shown_ + ": " +
                      reason(errno));
        }
        current_ = temporary_.c_str();
    }
    kind_ = Kind::replaced;
    mode_ = mode;
    owner_ = status.st_uid;
    group_ = status.st_gid;
}

// After every record is written and flushed: the file reaches the disk,
// takes the target's name, and the folder's entry reaches the disk too.
// The descriptor is closed here, checked.
void LoadTarget::commit() {
    if (kind_ != Kind::replaced) {
        if (kind_ == Kind::fifo) {
            closed_ = true;
            if (::close(descriptor_) != 0 && errno != EINTR) failKept(reason(errno));
        }
        return;
    }
    keepOwnerAndMode();
    if (fsync(descriptor_) != 0) failKept(reason(errno));
    std::string named = temporary_;
    if (temporary_.empty()) {
        // The unnamed file gets a name: the target's own when there is
        // none yet, else a temporary one that is renamed over it.
        const std::string self = "/proc/self/fd/" + std::to_string(descriptor_);
        if (!existed_) {
            if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                closeChecked();
                return finishFolder();
            }
            if (errno != EEXIST) failKept("cannot give the new file a name: " + reason(errno));
        }
        for (int attempt = 0;; ++attempt) {
            named = folder_ + "/." + base_ + "." + randomSuffix();
            if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, named.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
            if (errno != EEXIST || attempt == 100) {
                failKept("cannot give the new file a name: " + reason(errno));
            }
        }
        temporary_ = named;
        current_ = temporary_.c_str();
    }
    closeChecked();
    if (::rename(named.c_str(), path_.c_str()) != 0) failKept(reason(errno));
    current_ = nullptr;
    temporary_.clear();
    finishFolder();
}

// After the writes, which take a set-ID bit away from a file that
// others than root write: the owner and group where the caller may give
// them (the owner only as root, the group where the caller belongs to
// it), then the mode, a set-ID bit only where they are the old file's.
void LoadTarget::keepOwnerAndMode() const {
    mode_t kept = mode_;
    if (existed_) {
        if (fchown(descriptor_, owner_, group_) != 0) {
            (void)!fchown(descriptor_, static_cast<uid_t>(-1), group_);
        }
        struct stat made {};
        if (fstat(descriptor_, &made) != 0) failKept(reason(errno));
        if (made.st_uid != owner_) kept &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
        if (made.st_gid != group_) kept &= ~static_cast<mode_t>(S_ISGID);
    }
    if (fchmod(descriptor_, kept) != 0) failKept(reason(errno));
}

void LoadTarget::finishFolder() const {
    const int folder = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;
    const bool synced = fsync(folder) == 0 || errno == EINVAL;
    const int error = errno;
    ::close(folder);
    if (!synced) failValue(shown_ + " was replaced, but its folder could not be synced: " + reason(error));
}

}  // namespace real48tool
