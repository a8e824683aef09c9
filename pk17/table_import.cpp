/*
 * Checks a CSV text against a table's fields and row count and turns it into a list of cell
 * writes, or into a list of what is wrong with it. PlanTableImport first settles which column
 * holds which field, and stops there if the header does not fit; after that it works through the
 * records and notes problems without stopping at the first. The writes are dropped if there is any
 * problem, so a caller gets either a complete plan or none. ImportPlan::ExitCode turns the
 * problems into the exit code.
 */
#include "table_import.h"

#include <algorithm>
#include <map>
#include <optional>

#include "command_line.h"
#include "csv_text.h"
#include "exit_codes.h"

namespace pk::cli {

namespace {

// Three bytes and a closing zero, hence the `sizeof kUtf8Bom - 1` where it is used.
constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

std::string Quoted(const std::string& name)
{
    return "\"" + name + "\"";
}

std::string FieldNames(const std::vector<FieldInfo>& fields)
{
    std::string names;
    for (const FieldInfo& field : fields)
        names += (names.empty() ? "" : ", ") + Quoted(field.name);
    return names;
}

// The line of the first zero byte, or nothing. A NUL would end a text on the device and
// never stands in what `table export` writes, so the file is taken as broken.
std::optional<size_t> LineOfZeroByte(const std::string& text)
{
    const size_t at = text.find('\0');
    if (at == std::string::npos)
        return std::nullopt;
    return 1 + size_t(std::count(text.begin(), text.begin() + std::ptrdiff_t(at), '\n'));
}

}  // namespace

// A problem with the file outranks a rejected value, wherever it stands in the list.
int ImportPlan::ExitCode() const
{
    if (problems.empty())
        return ExitOk;
    for (const ImportProblem& problem : problems)
        if (problem.exitCode == ExitFileFailed)
            return ExitFileFailed;
    return ExitValueRejected;
}

ImportPlan PlanTableImport(const std::vector<FieldInfo>& fields, int32_t rows, const std::string& fileText,
                           const std::string& fileName)
{
    ImportPlan plan;
    auto fileProblem = [&](const std::string& text) { plan.problems.push_back({ExitFileFailed, fileName + text}); };
    auto at = [](size_t line) { return " line " + std::to_string(line) + ": "; };

    // Spreadsheet programs put a byte order mark before UTF-8.
    const bool bom = fileText.compare(0, sizeof kUtf8Bom - 1, kUtf8Bom) == 0;
    const std::string text = bom ? fileText.substr(sizeof kUtf8Bom - 1) : fileText;
    if (const auto line = LineOfZeroByte(text)) {
        fileProblem(at(*line) + "a zero byte (NUL) inside a value; this is not the text that 'table export' writes");
        return plan;
    }
    const CsvReading csv = ReadCsv(text);
    if (csv.unclosedQuoteLine != 0) {
        fileProblem(at(csv.unclosedQuoteLine) + "a quoted value is never closed");
        return plan;
    }
    if (csv.records.empty()) {
        fileProblem(" is empty: it needs the header line that 'table export' writes (row and the field names)");
        return plan;
    }

    // The header: which field each column holds. A name the table has twice takes its
    // fields in order, so such a table still imports what it exported.
    const CsvRecord& header = csv.records.front();
    std::optional<size_t> rowColumn;
    std::vector<std::optional<uint8_t>> columnField(header.fields.size());
    std::vector<bool> fieldTaken(fields.size(), false);
    for (size_t column = 0; column < header.fields.size(); ++column) {
        const std::string& name = header.fields[column];
        // A second column of this name is looked up like any other, so a table field that has the
        // same name can still be matched.
        if (name == kRowColumn && !rowColumn) {
            rowColumn = column;
            continue;
        }
        // `index` must be a field's place in `fields`, as both fieldTaken and the lookup of
        // columns further down rely on it. With two fields named A, the first column A takes the
        // first, the second takes the second, and a third is a problem.
        const auto field = std::find_if(fields.begin(), fields.end(), [&](const FieldInfo& f) {
            return f.name == name && !fieldTaken[f.index];
        });
        if (field != fields.end()) {
            fieldTaken[field->index] = true;
            columnField[column] = field->index;
        } else if (std::any_of(fields.begin(), fields.end(), [&](const FieldInfo& f) { return f.name == name; })) {
            fileProblem(at(header.line) + "the column " + Quoted(name) + " appears twice");
        } else {
            fileProblem(at(header.line) + "unknown column " + Quoted(name) + "; the table's fields are " +
                        FieldNames(fields));
        }
    }
    if (!rowColumn) {
        fileProblem(at(header.line) + "no column \"" + kRowColumn +
                    "\": the first line must be the header that 'table export' writes (row and the field names)");
        return plan;
    }
    for (const FieldInfo& field : fields)
        if (!fieldTaken[field.index])
            fileProblem(at(header.line) + "no column for the field " + Quoted(field.name));
    if (!plan.problems.empty())
        return plan;

    std::map<int64_t, size_t> lineOfRow;
    for (size_t r = 1; r < csv.records.size(); ++r) {
        const CsvRecord& record = csv.records[r];
        if (record.fields.size() != header.fields.size()) {
            fileProblem(at(record.line) + std::to_string(header.fields.size()) + " values expected, as in the header; " +
                        std::to_string(record.fields.size()) + " found");
            continue;
        }
        const std::string& rowText = record.fields[*rowColumn];
        // Rows count from 0: a table of 100 takes 0 to 99.
        const auto row = ParseInteger(rowText, 0, int64_t(rows) - 1);
        if (!row) {
            plan.problems.push_back({ExitValueRejected, fileName + at(record.line) + "row " + Quoted(rowText) +
                                                            " is not a row of the table (0.." +
                                                            std::to_string(rows - 1) + ")"});
            continue;
        }
        // emplace leaves an existing entry alone, so `first` gives the line where the row first
        // stood.
        const auto [first, isNew] = lineOfRow.emplace(*row, record.line);
        if (!isNew) {
            fileProblem(at(record.line) + "row " + std::to_string(*row) + " again; it is on line " +
                        std::to_string(first->second) + " already");
            continue;
        }
        // Slots are filled by field index, so the writes of a row follow the order of the fields,
        // not of the columns. The header check gives every field a column; a slot stays empty only
        // when its value was rejected, and then the writes are cleared at the end.
        std::vector<CellWrite> lineWrites(fields.size());
        for (size_t column = 0; column < record.fields.size(); ++column) {
            if (!columnField[column])
                continue;
            const FieldInfo& field = fields[*columnField[column]];
            EncodedValue value = EncodeFieldValue(field, record.fields[column]);
            if (!value.ok) {
                plan.problems.push_back(
                    {ExitValueRejected, fileName + at(record.line) + "field " + Quoted(field.name) + ": " + value.error});
                continue;
            }
            lineWrites[field.index] = {field.index, int32_t(*row), record.line, std::move(value.bytes)};
        }
        plan.writes.insert(plan.writes.end(), lineWrites.begin(), lineWrites.end());
    }
    if (!plan.problems.empty())
        plan.writes.clear();
    return plan;
}

}  // namespace pk::cli
