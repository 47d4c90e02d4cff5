// The text of a load's rows, read in batches that end where a row ends (a
// line end inside a quoted CSV cell never ends one).
#pragma once

#include <cstddef>
#include <vector>

#include "records/text_source.h"

namespace real48tool {

class RowText {
   public:
    // Reads through read; a batch holds about batchText bytes, or the size
    // that the environment's REAL48_LOAD_BATCH asks for in tests.
    RowText(ReadSome read, bool csv);

    // The text of the next batch into text, its rows from begin to size: up
    // to its last row end, or to the end of the input. False when there is
    // no text left. A batch never ends inside a row: a row that has not
    // ended when the reads have nothing more for now is read on into the
    // same batch, which grows only when it is full, up to the largest batch;
    // a row that fills that is the parser's to refuse as too long. A byte
    // order mark at the start of the input is passed over.
    bool next(std::vector<char>& text, std::size_t& begin, std::size_t& size);
    // The input has ended: no batch is left to read.
    bool ended() const { return ended_; }

   private:
    ReadSome read_;
    bool csv_;
    std::size_t textSize_;
    std::vector<char> carry_;  // text after the last row end of a batch: the next one's start
    bool ended_ = false;
    bool started_ = false;
};

}  // namespace real48tool
