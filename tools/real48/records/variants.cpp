/*
 * Decides from a record's tag fields which columns are there, and gathers the values that name
 * each tag's forms. isPresent reads tags through tagValue and climbs from a column to its tag
 * until one has no condition. tagForms and hasVariants need only the columns, not a record.
 */
#include "records/variants.h"

#include <algorithm>

#include "records/row_writer.h"

namespace real48tool {

std::int64_t tagValue(const Column& tag, const unsigned char* field) {
    // An enumeration is signed or not as its base type is.
    return integerFieldValue(field, tag.size(), isSigned(tag.type == ColumnType::enumeration ? tag.base : tag.type));
}

bool isPresent(const std::vector<Column>& columns, std::size_t i, const unsigned char* record,
               const std::int64_t* offsets) {
    // A tag comes before the columns it chooses: the chain ends.
    for (;;) {
        const Condition* condition = columns[i].condition.get();
        if (condition == nullptr) return true;
        const std::size_t tag = condition->tag;
        const std::int64_t value = tagValue(columns[tag], record + offsets[tag]);
        const bool named =
            std::find(condition->values.begin(), condition->values.end(), value) != condition->values.end();
        // With values {1, 2}, tag 2 lets a plain condition go on and makes an otherwise column
        // absent; tag 3 does the reverse.
        if (named == condition->otherwise) return false;
        i = tag;
    }
}

std::vector<std::shared_ptr<const std::vector<std::int64_t>>> tagForms(const std::vector<Column>& columns) {
    std::vector<std::shared_ptr<std::vector<std::int64_t>>> forms(columns.size());
    std::vector<bool> otherwise(columns.size(), false);
    for (const Column& column : columns) {
        if (!column.condition) continue;
        const std::size_t tag = column.condition->tag;
        if (column.condition->otherwise) otherwise[tag] = true;
        if (!forms[tag]) forms[tag] = std::make_shared<std::vector<std::int64_t>>();
        // Each column adds its values, so two columns under value 1 leave {1, 1}.
        forms[tag]->insert(forms[tag]->end(), column.condition->values.begin(), column.condition->values.end());
    }
    std::vector<std::shared_ptr<const std::vector<std::int64_t>>> out(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // One otherwise column drops its tag's whole list, so this waits until every column is
        // seen.
        if (forms[i] && !otherwise[i]) out[i] = std::move(forms[i]);
    }
    return out;
}

bool hasVariants(const std::vector<Column>& columns) {
    return std::any_of(columns.begin(), columns.end(), [](const Column& column) { return bool(column.condition); });
}

}  // namespace real48tool
