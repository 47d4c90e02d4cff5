/*
 * Reads template records by two routes. The sequential one goes through a buffer and moves the
 * descriptor, which runs ahead of the caller by the bytes still buffered. The numbered one reads
 * at explicit offsets and keeps a run of neighbouring records, refilled when a number falls
 * outside it.
 */
#include "cli/pipeline/template_records.h"

#include <algorithm>
#include <cstring>

#include "cli/system/record_input.h"
#include "failures/failure.h"

namespace real48tool {

std::size_t TemplateInOrder::read(unsigned char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        if (position_ == end_) {
            // With 10 bytes buffered and 100000 asked for, the 10 are copied first, then reads go
            // straight into data while at least 65536 remain.
            if (size - done >= buffer_.size()) {  // a large record: straight into it
                const std::size_t n = input_.read(reinterpret_cast<char*>(data) + done, size - done);
                if (n == 0) break;
                done += n;
                continue;
            }
            end_ = input_.read(buffer_.data(), buffer_.size());
            position_ = 0;
            if (end_ == 0) break;
        }
        const std::size_t n = std::min(size - done, end_ - position_);
        std::memcpy(data + done, buffer_.data() + position_, n);
        position_ += n;
        done += n;
    }
    return done;
}

void TemplateInOrder::skip(std::size_t size) {
    const std::size_t buffered = std::min(size, end_ - position_);
    position_ += buffered;
    // To skip 300 bytes with 100 buffered, the descriptor moves 200.
    if (!seekForward(input_.descriptor(), static_cast<std::int64_t>(size - buffered))) input_.failRead();
}

const unsigned char* TemplateWindow::record(const Input& input, const TemplatePlace& place, std::int64_t number,
                                            std::string& error) {
    const auto recordBytes = static_cast<std::int64_t>(place.recordSize);
    if (number < first_ || number >= first_ + count_) {
        // Of 100-byte records 2621 fit, but from number 900 of 1000 just 100 are left. A record
        // over windowBytes divides to 0, raised to 1.
        const std::int64_t count = std::max<std::int64_t>(
            1, std::min(static_cast<std::int64_t>(windowBytes) / recordBytes, place.records - number));
        bytes_.resize(static_cast<std::size_t>(count * recordBytes));
        // Emptied before bytes_ is overwritten, so a failed read leaves no number matching the old
        // range.
        count_ = 0;
        std::size_t done = 0;
        try {
            input.readAllAt(reinterpret_cast<char*>(bytes_.data()), bytes_.size(), place.skip + number * recordBytes,
                            done);
        } catch (const Failure& failure) {
            error = failure.what();
            return nullptr;
        }
        if (done < bytes_.size()) {
            error = input.readFailure("it is shorter now");
            return nullptr;
        }
        first_ = number;
        count_ = count;
    }
    // Valid until a refill overwrites bytes_.
    return bytes_.data() + (number - first_) * recordBytes;
}

}  // namespace real48tool
