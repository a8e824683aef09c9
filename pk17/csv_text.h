// Comma-separated values as tables are exported and imported: a field is quoted when it
// holds a comma, a quote or a line end, and a quote inside quotes is doubled. Lines end
// with "\n"; "\r\n" and a lone "\r" are read as well, and blank lines are skipped.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace pk::cli {

std::string CsvLine(const std::vector<std::string>& fields);

// One record and the line of the text it starts on (from 1), so that a message can point
// at it even when a quoted field before it spans several lines.
struct CsvRecord {
    size_t line = 0;
    std::vector<std::string> fields;
};

struct CsvReading {
    std::vector<CsvRecord> records;
    size_t unclosedQuoteLine = 0;  // the line of a quote never closed; 0 when there is none
};
CsvReading ReadCsv(const std::string& text);

// The records' fields only; nothing when a quoted field is not closed.
std::optional<std::vector<std::vector<std::string>>> ParseCsv(const std::string& text);

}  // namespace pk::cli
