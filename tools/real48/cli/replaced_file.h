// The file that load writes: replaced only when every record is in it,
// keeping what its user set on it; or a FIFO, or standard output.
#pragma once

#include <sys/types.h>

#include <string>

#include "failures/failure.h"

namespace real48tool {

// Where load writes its records. A regular file (or a new one) is replaced
// as a careful editor does: a symbolic link is followed and the file it
// names is replaced in its own folder; the new file is made without a name
// (O_TMPFILE) where the filesystem allows, else as .NAME.XXXXXX beside it,
// gets the old file's mode, owner and group where the caller may give them,
// is synced, and only then takes the name, the folder synced after it. A
// FIFO is written into directly; "-" is standard output. Anything else (a
// directory, a device) is refused, and so is a file of several hard links
// unless they may be split.
class LoadTarget {
   public:
    LoadTarget(const std::string& given, bool splitLinks);
    ~LoadTarget();
    LoadTarget(const LoadTarget&) = delete;
    LoadTarget& operator=(const LoadTarget&) = delete;

    int descriptor() const { return descriptor_; }
    // Whether records may be written out of order (at their place).
    bool seekable() const { return kind_ == Kind::replaced; }
    // Whether a failure leaves what was there as it was.
    bool replaced() const { return kind_ == Kind::replaced; }
    bool standardOutput() const { return kind_ == Kind::standardOutput; }

    // After every record is written and flushed: the file reaches the disk,
    // takes the target's name, and the folder's entry reaches the disk too.
    // The descriptor is closed here, checked.
    void commit();

    // Removes the temporary file, where there is one.
    void discard();

    // What a failure leaves of the target, for its message: "; 'OUT' is
    // kept as it was" (or "is not made"); nothing for a FIFO or standard
    // output, which keep what was written into them.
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

   private:
    enum class Kind { standardOutput, fifo, replaced };

    // After the writes, which take a set-ID bit away from a file that
    // others than root write: the owner and group where the caller may give
    // them (the owner only as root, the group where the caller belongs to
    // it), then the mode, a set-ID bit only where they are the old file's.
    void keepOwnerAndMode() const;

    void closeChecked();
    void finishFolder() const;

    Kind kind_ = Kind::replaced;
    std::string shown_;
    std::string path_;
    std::string folder_;
    std::string base_;
    std::string temporary_;
    int descriptor_ = -1;
    bool closed_ = false;
    bool existed_ = false;
    mode_t mode_ = 0;
    uid_t owner_ = 0;
    gid_t group_ = 0;
};

}  // namespace real48tool
