// The file that load writes: replaced only when every record is in it,
// keeping what its user set on it, by one writer at a time; or a FIFO, a
// character device, a descriptor, or standard output, written into as they
// are.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <string>

#include "failures/failure.h"

namespace real48tool {

// Where load writes its records. A regular file (or a new one) is replaced
// as a careful editor does: a symbolic link is followed and the file it
// names is replaced in its own folder. The file is locked (flock, an
// exclusive lock) before anything is read, and a load that finds it locked
// waits; a file that another writer replaced meanwhile is locked anew. A
// file that the caller may not write, or whose owner or group the new file
// cannot keep, is refused unless replaceProtected. The new file is made
// without a name (O_TMPFILE, named through /proc/self/fd) where the
// filesystem and /proc allow, else as .NAME.XXXXXX beside it (NAME cut
// short where the whole would pass the folder's limit on a name), gets the
// old file's owner and group, mode and extended attributes, is synced, and
// only then takes the name, the folder synced after it; just before that,
// the file and the template are checked to be still what was read. A FIFO
// or a character device is written into directly; "-", /dev/stdout,
// /dev/fd/N and /proc/self/fd/N are that descriptor as it is. Anything else
// (a directory, a block device, a socket) is refused, and so is a file of
// several hard links unless they may be split.
class LoadTarget {
   public:
    LoadTarget(const std::string& given, bool splitLinks, bool replaceProtected);
    ~LoadTarget();
    LoadTarget(const LoadTarget&) = delete;
    LoadTarget& operator=(const LoadTarget&) = delete;

    int descriptor() const { return descriptor_; }
    // Whether records may be written out of order (at their place).
    bool seekable() const { return kind_ == Kind::replaced; }
    bool standardOutput() const { return kind_ == Kind::standardOutput; }

    // The template, opened at path and shown as name: OUT itself, which is
    // locked already, or another file, which takes a shared lock (refused
    // when a writer holds it) and is checked again before the rename.
    void lockTemplate(int descriptor, const std::string& path, const std::string& name);

    // After every record is written and flushed: the file reaches the disk,
    // takes the target's name, and the folder's entry reaches the disk too.
    // The descriptor is closed here, checked. A stop signal that comes
    // before the rename ends the load with OUT as it was; one that comes
    // after it is reported, the load done.
    void commit();

    // Removes the temporary file, where there is one.
    void discard();

    // What a failure leaves of the target, for its message: "; 'OUT' is
    // kept as it was" (or "is not made"); nothing for a FIFO, a device, a
    // descriptor or standard output, which keep what was written into them.
    std::string outcome() const {
        if (kind_ != Kind::replaced) return {};
        return "; " + shown_ + (existed_ ? " is kept as it was" : " is not made");
    }

    // A failure to write the target: the reason and what became of it.
    [[noreturn]] void failKept(const std::string& why) const {
        failValue("cannot write " + shown_ + ": " + why + outcome());
    }

    // The temporary file's name while it has one, for a stop by a signal.
    static const char* current_;

    // What tells one state of a file from another: the file (device and
    // inode), its size and its change time.
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        struct timespec changed {};
    };

   private:
    enum class Kind { standardOutput, descriptor, device, replaced };

    // The checks of an existing OUT, on the locked file's status.
    void checkReplaceable(const struct stat& status, bool splitLinks) const;
    void makeNewFile();
    // A new name beside OUT, .NAME.XXXXXX, that make makes something at:
    // tried afresh while the name is taken, 100 times more at most; the name,
    // or an empty one with errno set by the last try.
    std::string atFreshName(const std::function<bool(const std::string& name)>& make) const;
    std::string temporaryName() const;
    // The refusals of a file in a sticky folder that the caller may not
    // replace, of one whose owner or group the new file cannot keep, and of
    // a new OUT that another writer made meanwhile.
    [[noreturn]] void failSticky(const struct stat& folder) const;
    [[noreturn]] void failOwner() const;
    [[noreturn]] void failMade() const;

    // Just before the rename: OUT and the template still as they were read.
    void checkUnchanged() const;
    void stopIfAsked();
    void passNoReturn();
    void reportLateStop() const;

    // After the writes, which take a set-ID bit away from a file that
    // others than root write: the owner and group where the caller may give
    // them (the owner only as root, the group where the caller belongs to
    // it), then the mode, a set-ID bit only where they are the old file's,
    // then the old file's extended attributes (its ACL among them).
    void keepOwnerAndMode() const;
    void keepAttributes() const;

    void closeChecked();
    void finishFolder() const;

    Kind kind_ = Kind::replaced;
    std::string shown_;
    std::string path_;
    std::string folder_;
    std::string base_;
    std::string temporary_;
    int descriptor_ = -1;
    int held_ = -1;  // the old file, open and locked
    Identity read_;
    int template_ = -1;  // the template where it is another file
    std::string templatePath_;
    std::string templateShown_;
    Identity templateRead_;
    bool replaceProtected_ = false;
    int late_ = 0;  // a stop signal that came after the point of no return
    bool closed_ = false;
    bool existed_ = false;
    mode_t mode_ = 0;
    uid_t owner_ = 0;
    gid_t group_ = 0;
};

}  // namespace real48tool
