#include "cli/system/replaced_file.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "cli/system/io.h"
#include "cli/system/stop_signals.h"
#include "failures/text.h"

namespace real48tool {

namespace {

using Clock = std::chrono::steady_clock;

// The descriptor that a name of one stands for (/dev/stdin, /dev/stdout,
// /dev/stderr, /dev/fd/N, /proc/self/fd/N); -1 for any other name.
int namedDescriptor(const std::string& path) {
    if (path == "/dev/stdin") return 0;
    if (path == "/dev/stdout") return 1;
    if (path == "/dev/stderr") return 2;
    for (const std::string_view prefix : {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/")}) {
        if (!path.starts_with(prefix)) continue;
        const std::string_view digits = std::string_view(path).substr(prefix.size());
        int number = -1;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        if (error == std::errc() && end == digits.data() + digits.size() && number >= 0) return number;
    }
    return -1;
}

// The name at the end of a chain of symbolic links (each relative one
// read from its link's folder); the name itself when it is none. A name of
// a descriptor ends the chain: it is that descriptor, not the file that it
// has open.
std::string followLinks(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        if (namedDescriptor(path) >= 0) return path;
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

// What a file that load does not write is, for the refusal.
std::string fileKind(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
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

std::string procName(int descriptor) { return "/proc/self/fd/" + std::to_string(descriptor); }

std::string userName(uid_t user) {
    const passwd* entry = getpwuid(user);
    return entry != nullptr ? entry->pw_name : std::to_string(user);
}

std::string groupName(gid_t group) {
    const struct group* entry = getgrgid(group);
    return entry != nullptr ? entry->gr_name : std::to_string(group);
}

std::string modeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Whether a file that this user makes can be given the owner and group:
// by root, or by the owner, to a group that the owner belongs to.
bool mayGive(uid_t owner, gid_t group) {
    if (geteuid() == 0) return true;
    if (owner != geteuid()) return false;
    if (group == getegid()) return true;
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
    const int count = getgroups(static_cast<int>(groups.size()), groups.data());
    return count > 0 && std::find(groups.begin(), groups.begin() + count, group) != groups.begin() + count;
}

LoadTarget::Identity identityOf(const struct stat& status) {
    return {status.st_dev, status.st_ino, status.st_size, status.st_ctim};
}

bool sameFile(const LoadTarget::Identity& was, const struct stat& now) {
    return was.device == now.st_dev && was.inode == now.st_ino;
}

bool unchanged(const LoadTarget::Identity& was, const struct stat& now) {
    return sameFile(was, now) && was.size == now.st_size && was.changed.tv_sec == now.st_ctim.tv_sec &&
           was.changed.tv_nsec == now.st_ctim.tv_nsec;
}

// The file still the one that the name names, and as it was read.
bool stillAsRead(const LoadTarget::Identity& was, int descriptor, const std::string& path) {
    struct stat now {};
    return fstat(descriptor, &now) == 0 && unchanged(was, now) && ::stat(path.c_str(), &now) == 0 && sameFile(was, now);
}

// A filesystem that takes no locks at all (some network and user-space
// ones): the file is written without.
bool takesNoLocks(int error) { return error == ENOLCK || error == EOPNOTSUPP || error == EINVAL; }

// The exclusive lock on the open file. Where another writer holds it, says
// so once on standard error and waits, looking at the stop signals between
// tries: a stop ends the load there, before anything was read or made.
void lockWaiting(int descriptor, const std::string& shown) {
    bool told = false;
    while (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            if (takesNoLocks(errno)) return;
            failValue("cannot lock " + shown + ": " + reason(errno));
        }
        if (StopOnSignal::stopped()) StopOnSignal::end();
        if (!told) {
            complain("real48 load", (shown + " is locked by another load or writer: waiting for it").c_str());
            told = true;
        }
        const struct timespec pause { 0, 10'000'000 };
        nanosleep(&pause, nullptr);
    }
}

// The names of a file's extended attributes; false with errno on a failure.
bool attributeNames(int descriptor, std::vector<std::string>& names) {
    names.clear();
    for (;;) {
        const ssize_t size = flistxattr(descriptor, nullptr, 0);
        if (size < 0) return errno == ENOTSUP;  // a filesystem without them: none
        std::string list(static_cast<std::size_t>(size), '\0');
        const ssize_t n = size == 0 ? 0 : flistxattr(descriptor, list.data(), list.size());
        if (n < 0 && errno == ERANGE) continue;  // more came meanwhile
        if (n < 0) return false;
        for (std::size_t at = 0; at < static_cast<std::size_t>(n);) {
            const std::size_t end = list.find('\0', at);
            names.push_back(list.substr(at, end - at));
            at = end + 1;
        }
        return true;
    }
}

// An attribute that a caller other than root can never set, in the
// trusted and security namespaces (they need CAP_SYS_ADMIN or the like):
// not keeping one is no failure.
bool neverSettable(const std::string& name, int error) {
    return geteuid() != 0 && (error == EPERM || error == EACCES) &&
           (name.starts_with("trusted.") || name.starts_with("security."));
}

}  // namespace

const char* LoadTarget::current_ = nullptr;

LoadTarget::~LoadTarget() {
    discard();
    if ((kind_ == Kind::device || kind_ == Kind::replaced) && descriptor_ >= 0 && !closed_) ::close(descriptor_);
    if (held_ >= 0) ::close(held_);  // the lock goes with it, after the rename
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

LoadTarget::LoadTarget(const std::string& given, bool splitLinks, bool replaceProtected)
    : shown_(quotedWhole(given)), replaceProtected_(replaceProtected) {
    path_ = given == "-" ? std::string("/dev/stdout") : followLinks(given);
    if (const int number = namedDescriptor(path_); number >= 0) {
        // A descriptor is written as it is: appended to where it appends,
        // the file behind it never replaced.
        const int flags = fcntl(number, F_GETFL);
        if (flags < 0) failValue("cannot write " + shown_ + ": descriptor " + std::to_string(number) + " is not open");
        if ((flags & O_ACCMODE) == O_RDONLY) {
            failValue("cannot write " + shown_ + ": descriptor " + std::to_string(number) +
                      " is open for reading only");
        }
        kind_ = number == 1 ? Kind::standardOutput : Kind::descriptor;
        descriptor_ = number;
        return;
    }
    try {
        // An existing file is locked before anything is read. Where another
        // writer replaced it while this load waited for the lock, the file
        // that now has the name is locked in turn.
        struct stat status {};
        bool exists = false;
        for (;;) {
            exists = ::stat(path_.c_str(), &status) == 0;
            if (!exists && errno != ENOENT) failValue("cannot look at " + shown_ + ": " + reason(errno));
            if (!exists || !S_ISREG(status.st_mode)) break;
            held_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
            if (held_ < 0 && errno == EACCES) held_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
            if (held_ < 0 && errno == ENOENT) continue;
            if (held_ < 0) failValue("cannot open " + shown_ + " to lock it: " + reason(errno));
            lockWaiting(held_, shown_);
            struct stat named {};
            if (fstat(held_, &status) != 0) failValue("cannot look at " + shown_ + ": " + reason(errno));
            if (::stat(path_.c_str(), &named) == 0 && named.st_dev == status.st_dev && named.st_ino == status.st_ino) {
                break;
            }
            ::close(held_);
            held_ = -1;
        }
        if (exists && (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode))) {
            // Written into directly: /dev/null takes the records to check
            // them, a FIFO hands them on.
            kind_ = Kind::device;
            descriptor_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
            if (descriptor_ < 0 && errno == EINTR && StopOnSignal::stopped()) StopOnSignal::end();
            if (descriptor_ < 0) failValue("cannot open " + shown_ + ": " + reason(errno));
            return;
        }
        if (exists && !S_ISREG(status.st_mode)) {
            failValue("cannot replace " + shown_ + ": it is " + fileKind(status.st_mode) +
                      ", not a regular file (-o - writes the records to standard output)");
        }
        const std::size_t slash = path_.rfind('/');
        folder_ = slash == std::string::npos ? "." : slash == 0 ? "/" : path_.substr(0, slash);
        base_ = slash == std::string::npos ? path_ : path_.substr(slash + 1);
        if (base_.empty() || base_ == "." || base_ == "..") failValue("bad -o " + shown_ + ": not a file name");
        existed_ = exists;
        mode_ = exists ? status.st_mode & 07777 : newFileMode();
        owner_ = status.st_uid;
        group_ = status.st_gid;
        if (exists) {
            read_ = identityOf(status);
            checkReplaceable(status, splitLinks);
        }
        kind_ = Kind::replaced;
        makeNewFile();
    } catch (...) {
        if (held_ >= 0) ::close(held_);
        throw;
    }
}

// An existing OUT: its links, its folder's rule, and what the caller may
// write and keep.
void LoadTarget::checkReplaceable(const struct stat& status, bool splitLinks) const {
    if (status.st_nlink > 1 && !splitLinks) {
        failValue(shown_ + " has " + std::to_string(status.st_nlink) +
                  " hard links: replacing it would leave the other names with the old records; give "
                  "--break-hard-links to replace this name alone");
    }
    struct stat folder {};
    if (::stat(folder_.c_str(), &folder) == 0 && (folder.st_mode & S_ISVTX) != 0 && geteuid() != 0 &&
        geteuid() != status.st_uid && geteuid() != folder.st_uid) {
        failSticky(folder);
    }
    if (replaceProtected_) return;
    if (faccessat(AT_FDCWD, path_.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES) {
        failValue("cannot replace " + shown_ + ": this user may not write it (mode " + modeText(status.st_mode) +
                  ", owner " + userName(status.st_uid) + "); give --replace-protected to replace it all the same");
    }
    if (!mayGive(owner_, group_)) failOwner();
}

void LoadTarget::failSticky(const struct stat& folder) const {
    failValue("cannot replace " + shown_ + ": its folder " + quotedWhole(folder_) + " is sticky (mode " +
              modeText(folder.st_mode) + "), where only the file's owner (" + userName(owner_) +
              "), the folder's owner (" + userName(folder.st_uid) + ") or root may replace a file" + outcome());
}

void LoadTarget::failOwner() const {
    failValue("cannot replace " + shown_ + ": it belongs to " + userName(owner_) + " and the group " +
              groupName(group_) + ", which a file that this user makes cannot keep; give --replace-protected " +
              "to replace it all the same, as this user's" + outcome());
}

// The new file: unnamed where the filesystem makes such files and /proc
// can name them, else named beside OUT, removed again unless the tool is
// killed outright.
void LoadTarget::makeNewFile() {
    descriptor_ = ::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (descriptor_ >= 0) {
        struct stat named {};
        if (::lstat(procName(descriptor_).c_str(), &named) == 0) return;
        ::close(descriptor_);
    }
    temporary_ = atFreshName([this](const std::string& name) {
        descriptor_ = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        return descriptor_ >= 0;
    });
    if (temporary_.empty()) {
        failValue("cannot create a file in " + quotedWhole(folder_) + " to replace " + shown_ + ": " + reason(errno));
    }
    current_ = temporary_.c_str();
}

std::string LoadTarget::atFreshName(const std::function<bool(const std::string& name)>& make) const {
    for (int attempt = 0;; ++attempt) {
        std::string name = temporaryName();
        if (make(name)) return name;
        if (errno != EEXIST || attempt == 100) return {};
    }
}

// NAME cut at the start of a character.
std::string LoadTarget::temporaryName() const {
    const long most = pathconf(folder_.c_str(), _PC_NAME_MAX);
    const std::size_t room = static_cast<std::size_t>(most > 8 ? most : 255) - 8;
    std::size_t cut = std::min(base_.size(), room);
    while (cut > 0 && cut < base_.size() && (static_cast<unsigned char>(base_[cut]) & 0xC0) == 0x80) --cut;
    return folder_ + "/." + base_.substr(0, cut) + "." + randomSuffix();
}

void LoadTarget::lockTemplate(int descriptor, const std::string& path, const std::string& name) {
    struct stat status {};
    if (fstat(descriptor, &status) != 0) failValue("cannot look at " + name + ": " + reason(errno));
    if (held_ >= 0 && sameFile(read_, status)) return;  // OUT itself, locked already
    if (flock(descriptor, LOCK_SH | LOCK_NB) != 0 && !takesNoLocks(errno)) {
        if (errno == EWOULDBLOCK) {
            failValue("--template " + name +
                      " is locked by another writer, which is replacing it; load again "
                      "when it is done" +
                      outcome());
        }
        failValue("cannot lock --template " + name + ": " + reason(errno));
    }
    template_ = descriptor;
    templatePath_ = path;
    templateShown_ = name;
    templateRead_ = identityOf(status);
    if (!stillAsRead(templateRead_, template_, templatePath_)) {
        failValue("--template " + name + " was replaced before this load could lock it" + outcome());
    }
}

void LoadTarget::checkUnchanged() const {
    if (held_ >= 0 && !stillAsRead(read_, held_, path_)) {
        failValue("cannot replace " + shown_ + ": another writer changed it while this load ran" + outcome());
    }
    if (template_ >= 0 && !stillAsRead(templateRead_, template_, templatePath_)) {
        failValue("--template " + templateShown_ + " changed while this load read it" + outcome());
    }
}

// A stop before the point of no return: OUT stays as it was, and the
// tool ends by the signal.
void LoadTarget::stopIfAsked() {
    if (!StopOnSignal::stopped()) return;
    discard();
    StopOnSignal::end();
}

// Past the point of no return: the stop signals are held off for the rest
// of the process, so that none ends it by the signal with OUT already new;
// one that came is no stop any more, but is told.
void LoadTarget::passNoReturn() {
    const sigset_t stops = stopSignalSet();
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    late_ = stopSignal;
    stopSignal = 0;
}

// A stop after the point of no return: the load is done, and says so.
void LoadTarget::reportLateStop() const {
    int late = late_;
    sigset_t pending;
    if (late == 0 && sigpending(&pending) == 0) {
        for (const int signal : stopSignals()) {
            if (sigismember(&pending, signal) == 1) {
                late = signal;
                break;
            }
        }
    }
    if (late == 0) return;
    complain("real48 load",
             (shown_ + " is replaced: " + signalName(late) + " came after the point of no return, and the load is done")
                 .c_str());
}

void LoadTarget::commit() {
    if (kind_ != Kind::replaced) {
        if (kind_ == Kind::device) closeChecked();
        return;
    }
    keepOwnerAndMode();
    keepAttributes();
    if (fsync(descriptor_) != 0) failKept(reason(errno));
    std::string named = temporary_;
    if (temporary_.empty()) {
        // The unnamed file gets a name: the target's own when there is
        // none yet, else a temporary one that is renamed over it.
        const std::string self = procName(descriptor_);
        if (!existed_) {
            checkUnchanged();
            stopIfAsked();
            if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                passNoReturn();
                closeChecked();
                finishFolder();
                return reportLateStop();
            }
            if (errno == EEXIST) failMade();
            failKept("cannot give the new file a name: " + reason(errno));
        }
        named = atFreshName([&self](const std::string& name) {
            return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
        });
        if (named.empty()) failKept("cannot give the new file a name: " + reason(errno));
        temporary_ = named;
        current_ = temporary_.c_str();
    }
    closeChecked();
    checkUnchanged();
    stopIfAsked();
    // The point of no return.
    if (!existed_) {
        // A file that another writer made meanwhile is not replaced.
        const bool done = renameat2(AT_FDCWD, named.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE) == 0 ||
                          ((errno == EINVAL || errno == ENOSYS) && ::rename(named.c_str(), path_.c_str()) == 0);
        if (!done && errno == EEXIST) failMade();
        if (!done) failKept(reason(errno));
    } else if (::rename(named.c_str(), path_.c_str()) != 0) {
        struct stat folder {};
        if (errno == EPERM && ::stat(folder_.c_str(), &folder) == 0 && (folder.st_mode & S_ISVTX) != 0) {
            failSticky(folder);
        }
        failKept(reason(errno));
    }
    passNoReturn();
    current_ = nullptr;
    temporary_.clear();
    finishFolder();
    reportLateStop();
}

void LoadTarget::failMade() const {
    failValue("cannot write " + shown_ +
              ": another writer made it while this load ran; it is kept as that "
              "writer made it");
}

void LoadTarget::keepOwnerAndMode() const {
    mode_t kept = mode_;
    if (existed_) {
        if (fchown(descriptor_, owner_, group_) != 0) {
            (void)!fchown(descriptor_, static_cast<uid_t>(-1), group_);
        }
        struct stat made {};
        if (fstat(descriptor_, &made) != 0) failKept(reason(errno));
        if ((made.st_uid != owner_ || made.st_gid != group_) && !replaceProtected_) failOwner();
        if (made.st_uid != owner_) kept &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
        if (made.st_gid != group_) kept &= ~static_cast<mode_t>(S_ISGID);
    }
    if (fchmod(descriptor_, kept) != 0) failKept(reason(errno));
}

// Each attribute as it was; one that the new file got from its folder (a
// default ACL) and the old one had not is taken away again.
void LoadTarget::keepAttributes() const {
    if (held_ < 0) return;
    std::vector<std::string> old;
    std::vector<std::string> made;
    if (!attributeNames(held_, old) || !attributeNames(descriptor_, made)) {
        failKept("cannot list the extended attributes: " + reason(errno));
    }
    for (const std::string& name : made) {
        if (std::find(old.begin(), old.end(), name) != old.end()) continue;
        if (fremovexattr(descriptor_, name.c_str()) != 0 && !neverSettable(name, errno)) {
            failKept("cannot take the extended attribute " + quotedWhole(name) + " off the new file: " + reason(errno));
        }
    }
    std::string value;
    for (const std::string& name : old) {
        ssize_t n = 0;
        for (;;) {
            n = fgetxattr(held_, name.c_str(), nullptr, 0);
            if (n < 0) break;
            value.resize(static_cast<std::size_t>(n));
            n = n == 0 ? 0 : fgetxattr(held_, name.c_str(), value.data(), value.size());
            if (n >= 0 || errno != ERANGE) break;
        }
        if (n < 0 && errno == ENODATA) continue;  // taken away meanwhile
        if (n < 0) failKept("cannot read the extended attribute " + quotedWhole(name) + ": " + reason(errno));
        if (fsetxattr(descriptor_, name.c_str(), value.data(), static_cast<std::size_t>(n), 0) != 0 &&
            !neverSettable(name, errno)) {
            failKept("cannot keep the extended attribute " + quotedWhole(name) + ": " + reason(errno));
        }
    }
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
