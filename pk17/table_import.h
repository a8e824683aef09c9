// What a table import will write, decided from the file alone before anything is sent: the
// columns are found by the header's names (as `table export` writes them, in any order),
// every row number and value is checked against the table, and each problem is named with
// its line, so that a file with any problem writes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "table_values.h"

namespace pk::cli {

// The header's name of the column that holds the table row of each line.
inline constexpr char kRowColumn[] = "row";

struct CellWrite {
    uint8_t field = 0;
    int32_t row = 0;
    size_t line = 0;             // of the file, from 1
    std::vector<uint8_t> bytes;  // exactly the field's length
};

struct ImportProblem {
    int exitCode = 0;  // ExitFileFailed for the file's form, ExitValueRejected for a value
    std::string text;  // "FILE line N: ..."
};

struct ImportPlan {
    std::vector<CellWrite> writes;  // line by line, each line's fields in the table's order
    std::vector<ImportProblem> problems;

    // ExitOk when there is no problem; a problem of the file's form outranks a value's.
    int ExitCode() const;
};

ImportPlan PlanTableImport(const std::vector<FieldInfo>& fields, int32_t rows, const std::string& text,
                           const std::string& fileName);

}  // namespace pk::cli
