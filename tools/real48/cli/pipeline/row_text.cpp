#include "cli/pipeline/row_text.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "cli/pipeline/jobs.h"
#include "records/records_in_place.h"

namespace real48tool {

namespace {

// A batch holds about this much text, more when one row is longer; a
// batch size for tests is at most mostBatchText.
constexpr std::size_t batchText = std::size_t{1} << 20;
constexpr std::size_t mostBatchText = std::size_t{1} << 25;

// A batch without a row end this large holds a row over the limit (a
// doubled quote counts as one byte of it): the parser says so.
constexpr std::size_t largestBatch = 2 * recordTextLimit + 16;

}  // namespace

RowText::RowText(ReadSome read, bool csv)
    : read_(std::move(read)), csv_(csv), textSize_(batchSize("REAL48_LOAD_BATCH", batchText, mostBatchText)) {}

bool RowText::next(std::vector<char>& text, std::size_t& begin, std::size_t& size) {
    begin = 0;
    size = carry_.size();
    // Until the input has started, the first batch has room for a byte
    // order mark, whatever the batch size.
    const std::size_t least = started_ ? textSize_ : std::max(textSize_, byteOrderMark.size());
    if (text.size() < std::max(least, size)) text.resize(std::max(least, 2 * size));
    if (!carry_.empty()) std::memcpy(text.data(), carry_.data(), carry_.size());
    carry_.clear();
    // The rows' text from begin that is known to hold no row end, and
    // of CSV its quotes.
    std::size_t searched = 0;
    std::size_t quotes = 0;
    for (;;) {
        if (!ended_ && size < text.size()) {
            const std::size_t asked = text.size() - size;
            const std::size_t n = read_(text.data() + size, asked);
            if (n == 0) ended_ = true;
            size += n;
            if (!started_ && (size >= byteOrderMark.size() || ended_)) {
                started_ = true;
                if (std::string_view(text.data(), size).starts_with(byteOrderMark)) {
                    begin = byteOrderMark.size();
                }
            }
            // A short read: the input has no more for now (a pipe), and
            // the rows that came are taken before the next read waits
            // for more; the start of the input is known first.
            if (!ended_ && !started_) continue;
        }
        if (ended_) return size > begin;
        const std::string_view unsearched(text.data() + begin + searched, size - begin - searched);
        std::size_t end = 0;
        if (csv_) {
            end = lastCsvRecordEnd(unsearched, quotes);
        } else {
            const std::size_t lf = unsearched.rfind('\n');
            end = lf == std::string_view::npos ? 0 : lf + 1;
        }
        if (end == 0) {
            // A row that goes on: more of it is read into this batch.
            if (csv_) quotes += countQuotes(unsearched);
            searched += unsearched.size();
            if (size < text.size()) continue;
            if (text.size() < largestBatch) {
                text.resize(std::min(2 * text.size(), largestBatch));  // a row longer than the batch
                continue;
            }
            // A row too long, all of it that fits: the parser says so.
        }
        end += searched;
        carry_.assign(text.data() + begin + end, text.data() + size);
        size = begin + end;
        return true;
    }
}

}  // namespace real48tool
