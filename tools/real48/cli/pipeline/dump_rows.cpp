#include "cli/pipeline/dump_rows.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <utility>

#include "cli/pipeline/jobs.h"
#include "cli/system/stop_signals.h"
#include "failures/text.h"
#include "records/row_writer.h"

namespace real48tool {

namespace {

// Records up to this size are read straight into their batch; a larger one
// is gathered column by column, so that only its columns' bytes are held.
constexpr std::int64_t directRecordLimit = std::int64_t{1} << 20;

// A batch holds at most this many records, and about this many bytes of
// them: small enough that the first rows go out soon and that the batches
// in flight even out the writes, large enough that each is one long write.
constexpr std::size_t batchRecords = 4096;
constexpr std::size_t batchBytes = std::size_t{1} << 20;
// A batch size for tests is at most this many records.
constexpr std::size_t mostBatchRecords = std::size_t{1} << 16;

// All batches in flight together take at most about this much memory.
constexpr std::size_t memoryBudget = std::size_t{48} << 20;

// Whether a read of the descriptor would return at once.
bool readable(int descriptor) {
    pollfd entry{descriptor, POLLIN, 0};
    return poll(&entry, 1, 0) > 0;
}

struct RecordBatch : Task {
    const RowFormatter* formatter = nullptr;
    const std::int64_t* offsets = nullptr;
    std::size_t stride = 0;
    std::vector<unsigned char> bytes;
    std::size_t count = 0;
    std::int64_t first = 0;
    TextBuffer text;
    std::vector<CellFault> faults;
    // A batch that reads its own records: the input, where they begin and
    // how many are wanted; after the run, the bytes of a record the input
    // ended in and the read error, the records before it converted.
    const Input* input = nullptr;
    std::int64_t offset = 0;
    std::size_t wanted = 0;
    std::size_t tail = 0;
    std::exception_ptr readError;

    void run() override {
        text.clear();
        faults.clear();
        if (input != nullptr) readOwn();
        formatter->write(first, bytes.data(), count, stride, offsets, text, faults);
    }

    void readOwn() {
        const std::size_t size = wanted * stride;
        std::size_t filled = 0;
        readError = nullptr;
        try {
            input->readAllAt(reinterpret_cast<char*>(bytes.data()), size, offset, filled);
        } catch (const Failure&) {
            readError = std::current_exception();
        }
        count = filled / stride;
        tail = filled % stride;
    }
};

class Dump {
   public:
    Dump(const DumpRequest& request, Input& input, Output& out)
        : request_(request),
          input_(input),
          out_(out),
          formatter_(request.columns, request.style, request.format),
          direct_(request.recordSize <= directRecordLimit),
          recordSize_(static_cast<std::size_t>(request.recordSize)),
          workers_(request.jobs - 1) {
        outcome_.skipLeft = request.toSkip;
        if (direct_) {
            for (const Column& column : request.columns) offsets_.push_back(column.offset);
            stride_ = recordSize_;
            perBatch_ = std::clamp<std::size_t>(batchBytes / recordSize_, 1, batchRecords);
        } else {
            // Only the columns' bytes, one after the other.
            std::int64_t packed = 0;
            for (const Column& column : request.columns) {
                offsets_.push_back(packed);
                packed += static_cast<std::int64_t>(column.size());
            }
            stride_ = static_cast<std::size_t>(packed);
            perBatch_ = 1;
            chunk_.resize(std::size_t{1} << 18);
        }
        // A batch size for tests: no more records than the memory budget holds.
        perBatch_ = std::min(batchSize("REAL48_DUMP_BATCH", perBatch_, mostBatchRecords),
                             std::max<std::size_t>(memoryBudget / std::max<std::size_t>(stride_, 1), 1));
        // A regular file's batches are read by the jobs themselves, each at
        // its records' offset, so that this thread only writes.
        if (direct_ && request.regular && request.toSkip == 0) {
            start_ = lseek(input.descriptor(), 0, SEEK_CUR);
            atOffsets_ = start_ >= 0;
        }
        // Within the memory budget, enough batches in flight that the jobs
        // go on converting while the writes catch up: a batch takes several
        // times longer to convert than to write.
        const std::size_t batchMemory = perBatch_ * (stride_ + formatter_.rowRoom());
        inFlight_ = request.jobs <= 1 ? 1
                                      : std::clamp<std::size_t>(memoryBudget / std::max<std::size_t>(batchMemory, 1), 2,
                                                                4 * std::size_t{request.jobs} + 2);
    }

    DumpOutcome run() {
        if (request_.count == 0) {
            header();
            return outcome_;
        }
        try {
            loop();
        } catch (const Failure&) {
            // A read error: the rows read before it go out first.
            if (stopSignal == 0) drain();
            throw;
        }
        if (stopSignal == 0) drain();
        // The input's position after the records taken, as reading them would leave it.
        if (atOffsets_) {
            lseek(input_.descriptor(),
                  start_ + outcome_.records * static_cast<std::int64_t>(recordSize_) +
                      static_cast<std::int64_t>(carried_),
                  SEEK_SET);
        }
        header();  // an input that ended, or a stop, before the first read gave anything
        outcome_.partial = static_cast<std::int64_t>(carried_);
        return outcome_;
    }

   private:
    void loop() {
        for (;;) {
            while (!pending_.empty() && workers_.done(*pending_.front())) writeFront();
            if (stopSignal != 0) return;
            if (!ended_ && wanted() == 0) ended_ = true;  // --count reached
            if (!ended_ && pending_.size() < inFlight_) {
                // About to wait for input: the rows so far go out first.
                if (!request_.regular && !readable(input_.descriptor())) {
                    drain();
                    out_.flush();
                }
                // A record gathered part way goes on in its batch.
                RecordBatch& batch = gathering_ != nullptr ? *std::exchange(gathering_, nullptr) : freeBatch();
                if (atOffsets_) {
                    startAtOffset(batch);
                    continue;
                }
                if (direct_) {
                    fillDirect(batch);
                } else {
                    fillGathered(batch);
                }
                headerAfterRead();
                if (stopSignal != 0) return;
                if (batch.count == 0 && carried_ > 0 && !direct_) {
                    gathering_ = &batch;
                } else if (batch.count == 0) {
                    batches_.giveBack(batch);
                } else {
                    batch.first = next_;
                    next_ += static_cast<std::int64_t>(batch.count);
                    pending_.push_back(&batch);
                    workers_.start(batch);
                }
                continue;
            }
            if (pending_.empty()) return;
            writeFront();
        }
    }

    RecordBatch& freeBatch() {
        return batches_.take([this](RecordBatch& batch) {
            batch.formatter = &formatter_;
            batch.offsets = offsets_.data();
            batch.stride = stride_;
            batch.bytes.resize(perBatch_ * stride_);
        });
    }

    // The next records, read by the batch's job at their offset.
    void startAtOffset(RecordBatch& batch) {
        batch.input = &input_;
        batch.wanted = wanted();
        batch.count = batch.wanted;
        batch.first = next_;
        batch.offset = start_ + next_ * static_cast<std::int64_t>(recordSize_);
        next_ += static_cast<std::int64_t>(batch.wanted);
        pending_.push_back(&batch);
        workers_.start(batch);
    }

    // A batch that read its own records: the header once the input gave
    // something or ended; at the end of the input or at a read error the
    // batches after it are dropped unwritten.
    void tookOwn(const RecordBatch& batch) {
        if (batch.count > 0 || batch.tail > 0 || !batch.readError) header();
        if (batch.count == batch.wanted && !batch.readError) return;
        ended_ = true;
        carried_ = batch.readError ? 0 : batch.tail;
        while (!pending_.empty()) {
            RecordBatch& later = *pending_.front();
            workers_.wait(later);
            pending_.pop_front();
            batches_.giveBack(later);
        }
    }

    // How many more records the count allows in a batch.
    std::size_t wanted() const {
        if (request_.count < 0) return perBatch_;
        return static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(perBatch_), request_.count - next_));
    }

    // Up to size bytes of the input at data, the skip read through first;
    // 0 at the end of the input or on a stop.
    std::size_t read(unsigned char* data, std::size_t size) {
        for (;;) {
            std::size_t n = input_.read(reinterpret_cast<char*>(data), size);
            readOnce_ = true;
            if (n == 0) {
                if (stopSignal == 0) ended_ = true;
                return 0;
            }
            if (outcome_.skipLeft > 0) {
                const std::size_t skipped =
                    static_cast<std::size_t>(std::min<std::int64_t>(outcome_.skipLeft, static_cast<std::int64_t>(n)));
                std::memmove(data, data + skipped, n - skipped);
                n -= skipped;
                outcome_.skipLeft -= static_cast<std::int64_t>(skipped);
                if (n == 0) continue;
            }
            return n;
        }
    }

    // Whole records straight into the batch: a regular file's until the
    // batch is full, another input's as long as it has them at once.
    void fillDirect(RecordBatch& batch) {
        const std::size_t size = wanted() * recordSize_;
        std::size_t filled = carried_;
        if (carried_ > 0) std::memcpy(batch.bytes.data(), carry_.data(), carried_);
        bool first = true;
        while (filled < size && !ended_ && stopSignal == 0) {
            if (!request_.regular && !first && !readable(input_.descriptor())) break;
            first = false;
            filled += read(batch.bytes.data() + filled, size - filled);
        }
        batch.count = filled / recordSize_;
        carried_ = filled % recordSize_;
        carry_.resize(recordSize_);
        if (carried_ > 0) std::memcpy(carry_.data(), batch.bytes.data() + batch.count * recordSize_, carried_);
    }

    // One large record, its columns' bytes gathered as its reads come.
    void fillGathered(RecordBatch& batch) {
        batch.count = 0;
        bool first = true;
        while (!ended_ && stopSignal == 0) {
            if (chunkAt_ == chunkEnd_) {
                if (!request_.regular && !first && !readable(input_.descriptor())) return;
                first = false;
                chunkAt_ = 0;
                chunkEnd_ = read(chunk_.data(), chunk_.size());
                continue;
            }
            const std::size_t take = std::min(chunkEnd_ - chunkAt_, recordSize_ - carried_);
            const auto position = static_cast<std::int64_t>(carried_);
            // The bytes [position, position + take) of the record: what falls
            // inside each column.
            for (std::size_t i = 0; i < request_.columns.size(); ++i) {
                const Column& column = request_.columns[i];
                const std::int64_t from = std::max(column.offset, position);
                const std::int64_t to = std::min(column.offset + static_cast<std::int64_t>(column.size()),
                                                 position + static_cast<std::int64_t>(take));
                if (from < to) {
                    std::memcpy(batch.bytes.data() + offsets_[i] + (from - column.offset),
                                chunk_.data() + chunkAt_ + (from - position), static_cast<std::size_t>(to - from));
                }
            }
            chunkAt_ += take;
            carried_ += take;
            if (carried_ == recordSize_) {
                carried_ = 0;
                batch.count = 1;
                return;
            }
        }
    }

    void headerAfterRead() {
        // After the first read, so that an input that cannot be read gives no header.
        if (readOnce_) header();
    }

    void header() {
        if (headerWritten_) return;
        headerWritten_ = true;
        if (request_.format == RecordFormat::csv) out_.put(formatter_.header());
    }

    void writeFront() {
        RecordBatch& batch = *pending_.front();
        workers_.wait(batch);
        pending_.pop_front();
        if (batch.input != nullptr) tookOwn(batch);
        for (const CellFault& fault : batch.faults) {
            outcome_.failed = true;
            request_.reportCell(Failure(
                valueFailure, std::string(request_.name) + ": record " + std::to_string(fault.record) + ", column " +
                                  quotedWhole(request_.columns[fault.column].name) + ": " + fault.reason));
        }
        out_.put(batch.text.text());
        outcome_.records += static_cast<std::int64_t>(batch.count);
        batches_.giveBack(batch);
        if (request_.progress) request_.progress(outcome_.records);
        if (batch.readError) std::rethrow_exception(batch.readError);
    }

    void drain() {
        while (!pending_.empty()) writeFront();
    }

    const DumpRequest& request_;
    Input& input_;
    Output& out_;
    RowFormatter formatter_;
    bool direct_;
    std::size_t recordSize_;
    std::vector<std::int64_t> offsets_;
    std::size_t stride_ = 0;
    std::size_t perBatch_ = 1;
    std::size_t inFlight_ = 1;
    bool atOffsets_ = false;            // batches read at their offsets, by their jobs
    std::int64_t start_ = 0;            // the offset of record 0 then
    std::vector<unsigned char> carry_;  // a record begun in one batch, finished in the next
    std::size_t carried_ = 0;
    std::vector<unsigned char> chunk_;  // gathered records: the last read
    RecordBatch* gathering_ = nullptr;  // the batch of a record gathered part way
    std::size_t chunkAt_ = 0;
    std::size_t chunkEnd_ = 0;
    std::int64_t next_ = 0;  // the record number of the next batch
    bool ended_ = false;
    bool readOnce_ = false;
    bool headerWritten_ = false;
    DumpOutcome outcome_;
    BatchPool<RecordBatch> batches_;
    std::deque<RecordBatch*> pending_;
    Workers workers_;  // last: its threads end before the batches go
};

}  // namespace

DumpOutcome dumpRecords(const DumpRequest& request, Input& input, Output& out) {
    return Dump(request, input, out).run();
}

}  // namespace real48tool
