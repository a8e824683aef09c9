// The settings tables: list, show, get, set, export, import and initialise.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "command_context.h"
#include "file_names.h"
#include "core/codecs/utf8_text.h"
#include "csv_text.h"
#include "device_texts.h"
#include "json_writer.h"
#include "table_import.h"
#include "table_values.h"

namespace pk::cli {

namespace {

// Commands here first load a table's structure from the device and then use it to address, decode
// and check cells, each of which travels in a request of its own. Listing needs only the
// structure; show and export read every cell before printing; get and set handle one cell; import
// plans all writes from the file, drops those that change nothing and sends the rest in order. The
// loaded structure is the shared ground: field numbers double as positions in its field list.
// Helpers report their own failure and return an exit code, which callers pass on when it is not
// zero.
constexpr int kMaxTables = 256;

// One table as the device describes it. The length of fields is right even when only the structure
// was asked for, but the entries are then blank and only their number may be used.
struct TableInfo {
    uint8_t index = 0;
    std::string name;
    int32_t rows = 0;
    std::vector<FieldInfo> fields;
};

// Asks for a table's structure and, with `withFields`, its fields'. `exists` turns false at
// the first index the device does not know (error 93).
int LoadTable(const CommandContext& context, CDeviceSession& session, uint8_t index, bool withFields,
              TableInfo* table, bool* exists)
{
    const RequestOutcome outcome = session.Ask(GetTableStructMessage(index));
    // Looked for before CheckOutcome, so that running past the last table comes back as ExitOk
    // with exists false and not as a failure. On any other error exists keeps the value the caller
    // gave it.
    for (const DecodedEvent& event : outcome.decoded.events)
        if (std::holds_alternative<TableNotDefinedEvent>(event)) {
            *exists = false;
            return ExitOk;
        }
    if (int code = CheckOutcome(context, outcome, "table " + std::to_string(index)))
        return code;
    *exists = true;
    // The pointer refers into outcome, which therefore has to live until the name and the counts
    // have been copied.
    const GetTableStructEvent* found = nullptr;
    for (const DecodedEvent& event : outcome.decoded.events)
        if ((found = std::get_if<GetTableStructEvent>(&event)) != nullptr)
            break;
    if (found == nullptr)
        return context.Fail(ExitNoAnswer, "the table answer holds no structure");
    table->index = index;
    table->name = Utf16ToUtf8(found->name);
    table->rows = found->rowsNum;
    // Sized before the early return because RunTables prints this length as the field count; the
    // loop below then fills the entries by position.
    table->fields.assign(found->fieldsNum, FieldInfo{});
    if (!withFields)
        return ExitOk;
    for (uint8_t f = 0; f < found->fieldsNum; ++f) {
        const RequestOutcome fieldOutcome = session.Ask(GetFieldStructMessage(index, f));
        if (int code = CheckOutcome(context, fieldOutcome, "field " + std::to_string(f)))
            return code;
        for (const DecodedEvent& event : fieldOutcome.decoded.events)
            if (const auto* field = std::get_if<GetFieldStructEvent>(&event))
                table->fields[f] = {f, Utf16ToUtf8(field->name), field->type, field->len, field->min, field->max};
    }
    return ExitOk;
}

// For commands that name one table: here an undefined table is an error, whereas the listing takes
// it as its end. Field details are always loaded, since cells cannot be decoded or encoded without
// them.
int LoadExistingTable(const CommandContext& context, CDeviceSession& session, const std::string& argument,
                      TableInfo* table)
{
    const auto index = ParseInteger(argument, 0, 255);
    if (!index)
        return context.Fail(ExitUsage, "a table number is 0..255");
    bool exists = false;
    if (int code = LoadTable(context, session, uint8_t(*index), true, table, &exists))
        return code;
    if (!exists)
        return context.Fail(ExitDeviceError, "table " + argument + " is not defined on the device");
    return ExitOk;
}

// Fetches one cell as raw bytes and leaves their meaning to the caller, who holds the field's
// type. The request builder yields nothing for a row it cannot carry, so that case ends before
// anything is sent. The value is assigned only on success.
int ReadCell(const CommandContext& context, CDeviceSession& session, const TableInfo& table, uint8_t field,
             int32_t row, std::vector<uint8_t>* value)
{
    const auto request = GetFieldValueMessage(table.index, field, row);
    if (!request)
        return context.Fail(ExitUsage, "row " + std::to_string(row) + " lies outside 0..65535");
    const RequestOutcome outcome = session.Ask(*request);
    if (int code = CheckOutcome(context, outcome, "field " + std::to_string(field) + " row " + std::to_string(row)))
        return code;
    for (const DecodedEvent& event : outcome.decoded.events)
        if (const auto* cell = std::get_if<GetFieldValueEvent>(&event)) {
            *value = cell->value;
            return ExitOk;
        }
    return context.Fail(ExitNoAnswer, "the value answer holds no value");
}

// Sends bytes that are already encoded for the field. Success means the answer passed
// CheckOutcome; the cell is not read back here, which RunTable does itself after a set.
int WriteCell(const CommandContext& context, CDeviceSession& session, const TableInfo& table, uint8_t field,
              int32_t row, const std::vector<uint8_t>& bytes)
{
    const auto request = SetFieldValueMessage(table.index, field, row, bytes.data(), bytes.size());
    if (!request)
        return context.Fail(ExitUsage, "row " + std::to_string(row) + " lies outside 0..65535");
    const RequestOutcome outcome = session.Ask(*request);
    return CheckOutcome(context, outcome, "field " + std::to_string(field) + " row " + std::to_string(row));
}

// All values, by row, then field.
int ReadAll(const CommandContext& context, CDeviceSession& session, const TableInfo& table,
            std::vector<std::vector<std::vector<uint8_t>>>* values)
{
    // The full grid is laid out first, so each cell can be filled in place by row and field
    // number. The cost is one request per cell: 10 rows of 6 fields make 60 round trips, and the
    // first failure ends them.
    values->assign(size_t(table.rows), std::vector<std::vector<uint8_t>>(table.fields.size()));
    for (int32_t row = 0; row < table.rows; ++row)
        for (const FieldInfo& field : table.fields)
            if (int code = ReadCell(context, session, table, field.index, row, &(*values)[row][field.index]))
                return code;
    return ExitOk;
}

// Writes the fields' descriptions once and then each row as a bare array in the same field order,
// so a reader matches values to fields by position. Text cells become strings and the others
// numbers, whatever --hex says.
void WriteJsonTable(JsonWriter& json, const TableInfo& table, const std::vector<std::vector<std::vector<uint8_t>>>& values)
{
    json.BeginObject().Key("table").Integer(table.index).Key("name").String(table.name);
    json.Key("fields").BeginArray();
    for (const FieldInfo& field : table.fields)
        json.BeginObject().Key("field").Integer(field.index).Key("name").String(field.name)
            .Key("type").Integer(field.type).Key("length").Integer(field.length)
            .Key("min").Integer(field.min).Key("max").Integer(field.max).EndObject();
    json.EndArray().Key("rows").BeginArray();
    for (const auto& row : values) {
        json.BeginArray();
        for (const FieldInfo& field : table.fields) {
            if (field.IsText())
                json.String(FormatFieldValue(field, row[field.index], false));
            else
                json.Integer(FieldNumber(row[field.index]));
        }
        json.EndArray();
    }
    json.EndArray().EndObject();
}

// Builds one header line and one line per row, with the row number in front. Two fields A and B
// give the header cells row, A, B, and the first data line starts with 0.
std::string CsvTable(const TableInfo& table, const std::vector<std::vector<std::vector<uint8_t>>>& values, bool hex)
{
    std::vector<std::string> header{"row"};
    for (const FieldInfo& field : table.fields)
        header.push_back(field.name);
    std::string text = CsvLine(header);
    for (size_t row = 0; row < values.size(); ++row) {
        std::vector<std::string> line{std::to_string(row)};
        for (const FieldInfo& field : table.fields)
            line.push_back(FormatFieldValue(field, values[row][field.index], hex));
        text += CsvLine(line);
    }
    return text;
}

// Serves both show and export. All cells are read before the first character is printed, so a
// failed read leaves no partial table in the output. JSON is tested first and therefore wins over
// CSV, which makes show and export give the same result under it.
int RunTableShow(CommandContext& context, CDeviceSession& session, const TableInfo& table, bool exportCsv)
{
    std::vector<std::vector<std::vector<uint8_t>>> values;
    if (int code = ReadAll(context, session, table, &values))
        return code;
    if (context.json) {
        JsonWriter json;
        WriteJsonTable(json, table, values);
        context.Print(json.Text() + "\n");
        return ExitOk;
    }
    if (exportCsv) {
        context.Print(CsvTable(table, values, context.invocation.Flag("hex")));
        return ExitOk;
    }
    // One line per field, one column per row, as the test program's grid lays them out.
    context.Print("table " + std::to_string(table.index) + ": " + table.name + "\n");
    for (const FieldInfo& field : table.fields) {
        std::string line = std::to_string(field.index) + " " + field.name + ":";
        for (const auto& row : values)
            line += " " + FormatFieldValue(field, row[field.index], context.invocation.Flag("hex"));
        context.Print(line + "\n");
    }
    return ExitOk;
}

// Turns the typed field and row into checked numbers. Both bounds are inclusive, hence the minus
// one: a table with 4 fields and 10 rows takes fields 0..3 and rows 0..9. The outputs are set only
// when both numbers are good, and afterwards the field may index table.fields directly.
int CellAddress(const CommandContext& context, const TableInfo& table, const std::string& fieldText,
                const std::string& rowText, uint8_t* field, int32_t* row)
{
    const auto f = ParseInteger(fieldText, 0, int64_t(table.fields.size()) - 1);
    const auto r = ParseInteger(rowText, 0, int64_t(table.rows) - 1);
    if (!f || !r)
        return context.Fail(ExitUsage, "table " + std::to_string(table.index) + " has fields 0.." +
                                           std::to_string(int(table.fields.size()) - 1) + " and rows 0.." +
                                           std::to_string(table.rows - 1));
    *field = uint8_t(*f);
    *row = int32_t(*r);
    return ExitOk;
}

// Names a cell for messages by row and field name. The write's field must be a valid position in
// table.fields, as nothing is checked here.
std::string CellName(const TableInfo& table, const CellWrite& write)
{
    return "row " + std::to_string(write.row) + " \"" + table.fields[write.field].name + "\"";
}

// Lists the writes from begin up to but not including end. An empty range, such as 0 to 0 when the
// very first write fails, reads "none".
std::string CellList(const TableInfo& table, const std::vector<CellWrite>& writes, size_t begin, size_t end)
{
    std::string list;
    for (size_t i = begin; i < end; ++i)
        list += (i == begin ? "" : ", ") + CellName(table, writes[i]);
    return list.empty() ? "none" : list;
}

// The whole file is read and checked against the table before anything is sent
// (PlanTableImport), so a file with one problem writes nothing; each problem is named.
int RunTableImport(CommandContext& context, CDeviceSession& session, const TableInfo& table, const std::string& fileName)
{
    // The overload with an error code does not throw, and a path that does not exist gives false
    // here and is reported by the open below. Folders are caught separately because some platforms
    // let a folder be opened as a file.
    std::error_code notAFile;
    if (std::filesystem::is_directory(FilePath(fileName), notAFile))
        return context.Fail(ExitFileFailed, fileName + " is a folder, not a CSV file");
    // Binary mode hands the bytes to the parser as they are, without line end translation on
    // Windows.
    std::ifstream file(FilePath(fileName), std::ios::binary);
    std::stringstream text;
    // With an empty file this insertion sets the fail bit of text, not of file, so the empty
    // content still goes on to PlanTableImport.
    if (file)
        text << file.rdbuf();
    if (!file || file.bad())
        return context.Fail(ExitFileFailed, "cannot read " + fileName);
    const ImportPlan plan = PlanTableImport(table.fields, table.rows, text.str(), fileName);
    if (!plan.problems.empty()) {
        // Caps the output for a badly broken file: with 23 problems, 20 are named and the next
        // line says "and 3 problems more".
        constexpr size_t kShown = 20;
        for (size_t i = 0; i < plan.problems.size() && i < kShown; ++i)
            context.Fail(plan.problems[i].exitCode, plan.problems[i].text);
        if (plan.problems.size() > kShown)
            context.Fail(plan.ExitCode(), "and " + std::to_string(plan.problems.size() - kShown) + " problems more");
        return context.Fail(plan.ExitCode(), "nothing was written to table " + std::to_string(table.index));
    }
    // Only cells whose value changes are written, so read-only fields exported with the
    // table import back unharmed as long as nobody edited them. Compared as values: a
    // text's padding after its end may differ from the device's.
    std::vector<CellWrite> changes;
    // This pass only reads. Every comparison is finished before the first write, which is what
    // makes the "nothing was written" message true if a read fails.
    for (const CellWrite& write : plan.writes) {
        std::vector<uint8_t> current;
        if (int code = ReadCell(context, session, table, write.field, write.row, &current))
            return context.Fail(code, "nothing was written to table " + std::to_string(table.index));
        const FieldInfo& field = table.fields[write.field];
        if (FormatFieldValue(field, current, false) != FormatFieldValue(field, write.bytes, false))
            changes.push_back(write);
    }
    // Writes go out one at a time in plan order, so at a failure everything before i has been
    // accepted and nothing after it has been sent. Earlier writes are not undone; the messages
    // tell the user where the table stands.
    for (size_t i = 0; i < changes.size(); ++i) {
        if (int code = WriteCell(context, session, table, changes[i].field, changes[i].row, changes[i].bytes)) {
            // A refused write changes nothing; one left unanswered may have reached the device.
            const bool refused = code == ExitDeviceError;
            context.Fail(code, "the import stopped at " + CellName(table, changes[i]) + " (line " +
                                   std::to_string(changes[i].line) + "): " +
                                   (refused ? "the device refused it" : "no answer came, so it may have been written"));
            context.Fail(code, "written: " + CellList(table, changes, 0, i));
            // A refused cell belongs with the unwritten ones, while an unanswered one is left out
            // of both lists because its state is unknown. With five changes failing at i = 2,
            // cells 0 and 1 are written; the unwritten are 2 to 4 after a refusal, but 3 and 4
            // without an answer.
            return context.Fail(code, "not written: " + CellList(table, changes, refused ? i : i + 1, changes.size()));
        }
    }
    // Counts the cells that were sent, not those in the file, so importing an unedited export
    // reports 0.
    context.Print(context.json ? "{\"written\":" + std::to_string(changes.size()) + "}\n"
                               : std::to_string(changes.size()) + " values written\n");
    return ExitOk;
}

}  // namespace

// Either initialises the tables or lists them. Wrong words are turned down before a connection is
// made. Text lines appear as each table is loaded, but JSON is printed only at the end, so a
// failure midway leaves some text lines or no JSON at all.
int RunTables(CommandContext& context)
{
    const auto& words = context.invocation.words;
    CDeviceSession session;
    if (words.size() == 2 && words[1] == "init") {
        if (int code = ConnectSession(context, session))
            return code;
        if (int code = CheckOutcome(context, session.Ask({kCmdTableInit}), "tables init"))
            return code;
        context.Print(context.json ? "{\"done\":true}\n" : "done\n");
        return ExitOk;
    }
    if (words.size() != 1)
        return context.Fail(ExitUsage, "usage: pk17 tables [init]");
    if (int code = ConnectSession(context, session))
        return code;
    JsonWriter json;
    json.BeginArray();
    // The counter is an int because a uint8_t could never reach 256 and the loop would not end by
    // itself; the cast is exact, as the last index is 255.
    for (int index = 0; index < kMaxTables; ++index) {
        TableInfo table;
        bool exists = false;
        if (int code = LoadTable(context, session, uint8_t(index), false, &table, &exists))
            return code;
        // The first unknown index is taken as the end of the list, so tables are expected to be
        // numbered from 0 without gaps.
        if (!exists)
            break;
        json.BeginObject().Key("table").Integer(index).Key("name").String(table.name)
            .Key("fields").Integer(int64_t(table.fields.size())).Key("rows").Integer(table.rows).EndObject();
        if (!context.json)
            context.Print(std::to_string(index) + " " + table.name + " (" + std::to_string(table.fields.size()) +
                          " fields, " + std::to_string(table.rows) + " rows)\n");
    }
    if (context.json)
        context.Print(json.EndArray().Text() + "\n");
    return ExitOk;
}

// Handles the commands on a single table. Word count and table number are checked before
// connecting; field, row and value have to wait until the table's structure is known.
int RunTable(CommandContext& context)
{
    const auto& words = context.invocation.words;
    static const char kUsage[] =
        "usage: pk17 table show N | get N FIELD ROW | set N FIELD ROW VALUE | export N | import N FILE";
    // The counts include the command word itself: "table get 2 0 5" has five words. Zero marks an
    // unknown or absent action, and the size test comes first so that words[1] is read only when
    // it exists.
    const size_t expected = words.size() < 2            ? 0
                            : words[1] == "show"       ? 3
                            : words[1] == "export"     ? 3
                            : words[1] == "get"        ? 5
                            : words[1] == "set"        ? 6
                            : words[1] == "import"     ? 4
                                                       : 0;
    if (expected == 0 || words.size() != expected)
        return context.Fail(ExitUsage, kUsage);
    // Only the range matters here, so that a mistyped number does not open the port;
    // LoadExistingTable parses it again for its value.
    if (!ParseInteger(words[2], 0, 255))
        return context.Fail(ExitUsage, "a table number is 0..255");
    CDeviceSession session;
    if (int code = ConnectSession(context, session))
        return code;
    TableInfo table;
    if (int code = LoadExistingTable(context, session, words[2], &table))
        return code;
    if (words[1] == "show" || words[1] == "export")
        return RunTableShow(context, session, table, words[1] == "export");
    if (words[1] == "import")
        return RunTableImport(context, session, table, words[3]);
    uint8_t field = 0;
    int32_t row = 0;
    if (int code = CellAddress(context, table, words[3], words[4], &field, &row))
        return code;
    const FieldInfo& info = table.fields[field];
    if (words[1] == "set") {
        // The value is encoded against the field's description first, so one that does not fit is
        // refused here and no write is sent.
        const EncodedValue value = EncodeFieldValue(info, words[5]);
        if (!value.ok)
            return context.Fail(ExitValueRejected, "field " + info.name + ": " + value.error);
        if (int code = WriteCell(context, session, table, field, row, value.bytes))
            return code;
    }
    // Shared by get and set: after a set, what gets printed is the value read back from the
    // device, not the text the user typed.
    std::vector<uint8_t> value;
    if (int code = ReadCell(context, session, table, field, row, &value))
        return code;
    const std::string text = FormatFieldValue(info, value, context.invocation.Flag("hex"));
    if (context.json) {
        JsonWriter json;
        json.BeginObject().Key("table").Integer(table.index).Key("field").Integer(field).Key("row").Integer(row)
            .Key("name").String(info.name);
        // Numeric fields go out as JSON numbers decoded from the bytes, so --hex affects the plain
        // output but not these.
        if (info.IsText())
            json.Key("value").String(text);
        else
            json.Key("value").Integer(FieldNumber(value));
        context.Print(json.EndObject().Text() + "\n");
    } else {
        context.Print(text + "\n");
    }
    return ExitOk;
}

}  // namespace pk::cli
