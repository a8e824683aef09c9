/*
 * Writes a list of fields as one line of comma-separated text and reads such text back. ReadCsv
 * walks the characters once, either inside or outside quotes, and builds up a field, then a
 * record, then the list of records. ParseCsv runs it and drops the line numbers, refusing the
 * whole text when a quote stayed open.
 */
#include "csv_text.h"

namespace pk::cli {

std::string CsvLine(const std::vector<std::string>& fields)
{
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i != 0)
            line += ',';
        const std::string& field = fields[i];
        // A field a"b,c comes out as "a""b,c".
        if (field.find_first_of(",\"\r\n") == std::string::npos) {
            line += field;
            continue;
        }
        line += '"';
        for (char c : field) {
            if (c == '"')
                line += '"';
            line += c;
        }
        line += '"';
    }
    return line + "\n";
}

CsvReading ReadCsv(const std::string& text)
{
    CsvReading reading;
    CsvRecord record;  // record.line stays 0 until the record has content: blank lines start none
    std::string field;
    bool quoted = false;
    size_t line = 1;
    auto content = [&] {
        if (record.line == 0)
            record.line = line;
    };
    auto endRecord = [&] {
        if (record.line != 0) {
            record.fields.push_back(field);
            reading.records.push_back(std::move(record));
        }
        record = CsvRecord{};
        field.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // In "\r\n" the line ends at the '\n', so it counts once; the '\r' before it is dropped
        // outside quotes and kept as text inside them.
        const bool lineEnd = c == '\n' || (c == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'));
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            content();
            quoted = true;
            // Set at each opening quote and cleared only once the text has ended outside quotes.
            reading.unclosedQuoteLine = line;
        } else if (c == ',') {
            content();
            record.fields.push_back(field);
            field.clear();
        } else if (lineEnd) {
            endRecord();
        } else if (c != '\r') {
            content();
            field += c;
        }
        if (lineEnd)
            ++line;
    }
    if (quoted)
        return reading;
    reading.unclosedQuoteLine = 0;
    // The last record may lack a line end, so it is closed here; after a final "\n" this adds
    // nothing.
    endRecord();
    return reading;
}

std::optional<std::vector<std::vector<std::string>>> ParseCsv(const std::string& text)
{
    CsvReading reading = ReadCsv(text);
    if (reading.unclosedQuoteLine != 0)
        return std::nullopt;
    std::vector<std::vector<std::string>> rows;
    for (CsvRecord& record : reading.records)
        rows.push_back(std::move(record.fields));
    return rows;
}

}  // namespace pk::cli
