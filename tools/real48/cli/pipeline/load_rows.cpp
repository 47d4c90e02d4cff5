#include "cli/pipeline/load_rows.h"

#include <algorithm>
#include <deque>

#include "cli/pipeline/jobs.h"
#include "cli/pipeline/load_header.h"
#include "cli/pipeline/row_batch.h"
#include "cli/pipeline/row_text.h"
#include "cli/system/stop_signals.h"

namespace real48tool {

namespace {

// All batches in flight together take about this much memory at most.
constexpr std::size_t memoryBudget = std::size_t{48} << 20;

}  // namespace

struct LoadRows::Impl {
    Impl(const LoadRequest& given, ReadSome read)
        : request(given), context(request), rowText(std::move(read), context.csv), workers(given.jobs - 1) {}

    const LoadRequest request;
    RowsContext context;
    RowText rowText;

    BatchPool<RowBatch> batches;
    std::deque<RowBatch*> pending;

    // The rows handed out: the batch and item, the base of its lines.
    RowBatch* batch = nullptr;
    std::size_t position = 0;
    std::size_t lineBase = 1;  // the line of a batch's line 0
    std::int64_t rowCount = 0;
    std::int64_t rowsGiven = 0;  // rows of the batches started, for the next one's first row

    // Blank lines not yet known to be rows: of more than one column, the first
    // one's line; of one column, their rows, kept.
    bool blankPending = false;
    std::size_t blankLine = 0;
    struct BlankRow {
        std::size_t line;
        std::int64_t number;
        std::vector<unsigned char> record;
        int failure;
        std::vector<RowFailure> failures;
    };
    std::deque<BlankRow> held;
    bool releasing = false;

    // The row handed out last.
    std::size_t line = 0;
    std::int64_t number = 0;
    const unsigned char* record = nullptr;
    const RowFailure* failure = nullptr;
    BlankRow current;

    Workers workers;  // last: its threads end before the batches go

    RowBatch& freeBatch() {
        return batches.take([this](RowBatch& made) {
            made.context = &context;
            made.texts.resize(request.columns.size());
            made.nulls.assign(request.columns.size(), 0);
        });
    }

    void readHeader() {
        RowBatch& first = freeBatch();
        if (!rowText.next(first.text, first.begin, first.size)) failValue(request.name + " is empty: no header row");
        const HeaderEnd end = real48tool::readHeader(
            std::string_view(first.text.data() + first.begin, first.size - first.begin), context);
        line = end.line;
        // The rows after it are the first batch.
        first.begin += end.bytes;
        lineBase = end.nextLine;
        startBatch(first);
    }

    // Whether a batch's rows are numbered by their place among the rows, so
    // that it must know how many come before it: one batch at a time.
    bool oneAtATime() const {
        return !context.hasRecordKnown || (request.templateDescriptor >= 0 && !context.hasRecord);
    }

    void startBatch(RowBatch& started) {
        started.firstRow = rowsGiven;
        pending.push_back(&started);
        workers.start(started);
    }

    std::size_t inFlightMemory() const {
        std::size_t total = 0;
        for (const RowBatch* inFlight : pending) total += inFlight->footprint;
        return total;
    }

    // Batches started until the jobs have enough to do.
    void topUp() {
        const std::size_t most = request.jobs <= 1 || oneAtATime() ? 1 : 2 * std::size_t{request.jobs} + 2;
        while (!rowText.ended() && stopSignal == 0 && pending.size() < most &&
               (pending.empty() || inFlightMemory() < memoryBudget)) {
            RowBatch& more = freeBatch();
            if (!rowText.next(more.text, more.begin, more.size)) {
                batches.giveBack(more);
                return;
            }
            more.footprint = std::max(more.footprint, more.text.capacity());
            startBatch(more);
        }
    }

    // The next batch handed out; false when none is left.
    bool advance() {
        if (batch != nullptr) {
            lineBase += batch->lines;
            batch->footprint = batch->text.capacity() + batch->records.capacity();
            batches.giveBack(*batch);
            batch = nullptr;
        }
        recordItem = 0;
        recordOffset = 0;
        topUp();
        if (pending.empty()) return false;
        batch = pending.front();
        pending.pop_front();
        workers.wait(*batch);
        if (batch->decided && !context.hasRecordKnown) {
            context.hasRecordKnown = true;
            context.hasRecord = batch->decidedHasRecord;
        }
        // Its rows (blank lines of one column among them) number those after it.
        for (const BatchRow& item : batch->items) {
            rowsGiven += !item.blank || context.width == 1 ? 1 : 0;
        }
        position = 0;
        // The next batches go to the jobs while this one is handed out; one
        // job converts each batch as its turn comes.
        if (request.jobs > 1) topUp();
        return true;
    }

    void failNow(const RowFailure& rowFailure, std::size_t at) const {
        if (rowFailure.whole) failValue(rowFailure.reason);
        failAt(at, rowFailure.column, rowFailure.reason);
    }

    [[noreturn]] void failAt(std::size_t at, std::string_view column, const std::string& why) const {
        failRow(request.name, at, column, why);
    }

    [[noreturn]] void fail(std::string_view column, const std::string& why) const { failAt(line, column, why); }

    bool next() {
        for (;;) {
            if (releasing && !held.empty()) {
                current = std::move(held.front());
                held.pop_front();
                releasing = !held.empty();
                line = current.line;
                number = current.number;
                record = current.record.data();
                failure = current.failure >= 0 ? &current.failures[0] : nullptr;
                give();
                return true;
            }
            releasing = false;
            if (batch == nullptr || position == batch->items.size()) {
                if (!advance()) return false;  // blank lines at the end are no rows
                continue;
            }
            const BatchRow& item = batch->items[position];
            const RowFailure* found =
                item.failure >= 0 ? &batch->failures[static_cast<std::size_t>(item.failure)] : nullptr;
            const std::size_t at = lineBase + item.line;
            if (found != nullptr && found->stage == RowFailure::Stage::syntax) failNow(*found, lineBase + found->line);
            if (item.blank) {
                ++position;
                if (context.width != 1) {
                    if (!blankPending) blankLine = at;
                    blankPending = true;
                    continue;
                }
                BlankRow kept{at, item.number, {}, -1, {}};
                if (found != nullptr) {
                    kept.failure = 0;
                    kept.failures.push_back(*found);
                    kept.failures[0].line = at;
                } else {
                    const std::size_t index = heldRecord(position - 1);
                    kept.record.assign(
                        batch->records.begin() + static_cast<std::ptrdiff_t>(index),
                        batch->records.begin() + static_cast<std::ptrdiff_t>(index + request.recordSize));
                }
                held.push_back(std::move(kept));
                continue;
            }
            // A row: the blank lines before it were rows too, or have no place.
            if (blankPending) failAt(blankLine, "", "a blank line among the rows");
            if (!held.empty()) {
                releasing = true;
                continue;
            }
            ++position;
            line = at;
            number = item.number;
            failure = found;
            if (found != nullptr && found->stage == RowFailure::Stage::shape) failNow(*found, at);
            record = found == nullptr || found->stage == RowFailure::Stage::cells ? recordOf(position - 1) : nullptr;
            give();
            return true;
        }
    }

    std::size_t nextRun(std::int64_t from, const unsigned char*& records, std::int64_t& first) {
        if (releasing || !held.empty() || blankPending) return 0;
        if (batch == nullptr || position == batch->items.size()) {
            if (!advance()) return 0;
        }
        if (!batch->clean || position == batch->items.size()) return 0;
        const bool withTemplate = request.templateDescriptor >= 0;
        if (withTemplate && (!batch->consecutive || batch->items[position].number < from)) return 0;
        const std::size_t count = batch->items.size() - position;
        first = withTemplate ? batch->items[position].number : rowCount;
        records = batch->records.data() + position * request.recordSize;
        // The last of them is the row handed out last.
        position = batch->items.size();
        line = lineBase + batch->items.back().line;
        rowCount += static_cast<std::int64_t>(count);
        number = first + static_cast<std::int64_t>(count) - 1;
        record = records + (count - 1) * request.recordSize;
        failure = nullptr;
        return count;
    }

    // Where the record of a batch's item is among its records.
    std::size_t heldRecord(std::size_t item) const {
        std::size_t index = 0;
        for (std::size_t k = 0; k < item; ++k) index += hasRecordBytes(batch->items[k]) ? request.recordSize : 0;
        return index;
    }

    bool hasRecordBytes(const BatchRow& item) const {
        if (item.blank && context.width != 1) return false;
        if (item.failure < 0) return true;
        const RowFailure::Stage stage = batch->failures[static_cast<std::size_t>(item.failure)].stage;
        return stage == RowFailure::Stage::cells;
    }

    const unsigned char* recordOf(std::size_t item) {
        // Records are in item order; the items before this one are counted
        // once, as they are handed out.
        if (item < recordItem) {
            recordItem = 0;
            recordOffset = 0;
        }
        for (; recordItem < item; ++recordItem) {
            recordOffset += hasRecordBytes(batch->items[recordItem]) ? request.recordSize : 0;
        }
        return batch->records.data() + recordOffset;
    }
    std::size_t recordItem = 0;
    std::size_t recordOffset = 0;

    void give() {
        // Without a template a row's number is its place among the rows.
        if (request.templateDescriptor < 0) number = rowCount;
        ++rowCount;
    }
};

LoadRows::LoadRows(const LoadRequest& request, ReadSome read)
    : impl_(std::make_unique<Impl>(request, std::move(read))) {
    if (impl_->context.csv) {
        impl_->readHeader();
    } else {
        impl_->topUp();
    }
}

LoadRows::~LoadRows() = default;

bool LoadRows::next() { return impl_->next(); }
std::size_t LoadRows::nextRun(std::int64_t from, const unsigned char*& records, std::int64_t& first) {
    return impl_->nextRun(from, records, first);
}
std::int64_t LoadRows::number() const { return impl_->number; }
const unsigned char* LoadRows::record() const { return impl_->record; }

void LoadRows::checkRecord() const {
    const RowFailure* found = impl_->failure;
    if (found != nullptr && found->stage == RowFailure::Stage::record) impl_->failNow(*found, impl_->line);
}

void LoadRows::checkCells() const {
    const RowFailure* found = impl_->failure;
    if (found != nullptr && found->stage == RowFailure::Stage::cells) impl_->failNow(*found, impl_->line);
}

void LoadRows::fail(std::string_view column, const std::string& why) const { impl_->fail(column, why); }

}  // namespace real48tool
