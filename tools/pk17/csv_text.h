// Comma-separated values as tables are exported and imported: a field is quoted when it
// holds a comma, a quote or a line end, and a quote inside quotes is doubled. Lines end
// with "\n"; "\r\n" is read as well.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pk::cli {

std::string CsvLine(const std::vector<std::string>& fields);
// Nothing when a quoted field is not closed.
std::optional<std::vector<std::vector<std::string>>> ParseCsv(const std::string& text);

}  // namespace pk::cli
