// Cells read back into the fields of a record, each straight into its
// field: what a column's cells need is found once, when the reader is made,
// and no string is made but for a failure's reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "records/columns.h"

namespace real48tool {

// Whether the bytes of a field have a text (dump gives no fault for them).
bool decodes(const Column& column, const unsigned char* bytes, const CellStyle& style);

class CellReader {
   public:
    // The columns stay the caller's, and must outlive the reader.
    CellReader(const std::vector<Column>& columns, const CellStyle& style);

    // Converts the text of column i's cell into its field (its size() bytes);
    // false, with the reason in why, when it cannot. When original points
    // at the template's bytes of the field and the text means the same
    // value, the original bytes are kept as they are; so are they when the
    // text is empty and the original has no text (dump left its cell
    // empty), so that an undecodable field comes back as it was.
    bool read(std::size_t i, std::string_view text, unsigned char* field, const unsigned char* original,
              std::string& why) const;
    // The cells of a row, texts[i] column i's, into the record (original
    // the template's record, or nullptr); false at the first that cannot
    // be read, its column's index in failed and the reason in why. Where
    // nulls (nullptr for none) marks a JSON null, the cell stands for a
    // field that dump could not decode: the original's bytes stay, and
    // a field that has a text is not given one.
    bool readRow(const std::string_view* texts, const unsigned char* nulls, unsigned char* record,
                 const unsigned char* original, std::size_t& failed, std::string& why) const;
    // Whether column i's field in bytes has a text (decodes): a tag of a
    // variant part without a default form has one where it names a form.
    bool decodes(std::size_t i, const unsigned char* field) const;

    // In nulls, a JSON member left out: the cell of a form its tag does not
    // choose, or missing.
    static constexpr unsigned char absent = 2;

    // What a column's cells need.
    struct Plan {
        const Column* column;
        ColumnKind kind;
        std::size_t offset;  // in the record
        std::size_t size;
        std::int64_t low;  // an integer's range
        std::int64_t high;
        IeeeFormat format;
    };

   private:
    bool variantCell(std::size_t i, const std::string_view* texts, const unsigned char* nulls, unsigned char* record,
                     const unsigned char* kept, std::string& why, bool& done) const;

    std::vector<Plan> plans_;
    CellStyle style_;
    // Of a layout with variant parts: its columns, their offsets, each
    // tag's values that name a form.
    const std::vector<Column>* columns_ = nullptr;
    std::vector<std::int64_t> offsets_;
    std::vector<std::shared_ptr<const std::vector<std::int64_t>>> forms_;
};

}  // namespace real48tool
