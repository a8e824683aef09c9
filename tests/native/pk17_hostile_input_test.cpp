// pk17 against the emulator when the files and arguments it is given are wrong: an import
// file whose columns, rows or values do not fit the table, firmware images with nothing to
// send, ports that are missing, busy or no terminal, and a run ended by a signal.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "exit_codes.h"
#include "device/table_catalog.h"
#include "pk17_emulator_fixture.h"

namespace pk::test {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr unsigned kEmulatorPort = 31;
constexpr unsigned kSilentPort = 32;
constexpr unsigned kMissingPort = 33;
constexpr uint8_t kScheduleTable = 3;  // Номер (read-only), Минута суток, Реле, Действие; 300 rows
constexpr uint8_t kRelayTable = 2;     // Название (text 20), Состояние при включении, Длительность импульса, мс
const char kScheduleHeader[] = "row,Номер,Минута суток,Реле,Действие\n";

std::string TempPath(const std::string& name)
{
    return testing::TempDir() + "pk17-hostile-" + std::to_string(getpid()) + "-" + name;
}

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> FolderEntries(const std::string& path)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path))
        names.push_back(entry.path().filename().string());
    return names;
}

class Pk17Hostile : public Pk17EmulatorTest {
protected:
    Pk17Hostile() : Pk17EmulatorTest(kEmulatorPort) {}

    ToolRun Run(std::vector<std::string> arguments, const std::string& port = std::to_string(kEmulatorPort))
    {
        return RunOnPort(std::move(arguments), port);
    }

    // Every cell of a table, row by row.
    std::vector<Bytes> Cells(uint8_t table)
    {
        const auto tables = emu::FactoryTables();
        std::vector<Bytes> cells;
        for (uint16_t row = 0; row < tables[table].rows; ++row)
            for (size_t field = 0; field < tables[table].fields.size(); ++field)
                cells.push_back(emulator_->TableCell(table, row, uint8_t(field)));
        return cells;
    }
};

// Every refused file leaves the table as it was, read back from the device; the accepted
// ones change exactly the cells they name, whatever the order of the columns.
TEST_F(Pk17Hostile, TableImportMatchesColumnsByNameAndRefusesBadFilesWhole)
{
    struct Cell {
        uint16_t row;
        uint8_t field;
        Bytes value;
    };
    struct Case {
        const char* what;
        uint8_t table;
        std::string text;
        int code;
        const char* message;  // on standard error, or standard output for a success
        std::vector<Cell> changed;
    } cases[] = {
        {"columns in another order", kScheduleTable, "row,Действие,Реле,Минута суток,Номер\n0,1,2,0,1\n", cli::ExitOk,
         "2 values written", {{0, 3, {1}}, {0, 2, {2}}}},
        {"no header", kScheduleTable, "0,1,0,2,1\n", cli::ExitFileFailed, "line 1: no column \"row\"", {}},
        {"unknown column", kScheduleTable, "row,Номер,Минута суток,Реле,Действие,Цвет\n0,1,5,0,0,red\n",
         cli::ExitFileFailed, "unknown column \"Цвет\"", {}},
        {"missing column", kScheduleTable, "row,Номер,Минута суток,Реле\n0,1,5,3\n", cli::ExitFileFailed,
         "no column for the field \"Действие\"", {}},
        {"column twice", kScheduleTable, "row,Номер,Реле,Реле,Действие\n0,1,5,3,0\n", cli::ExitFileFailed,
         "the column \"Реле\" appears twice", {}},
        {"value out of range after a good line", kScheduleTable,
         std::string(kScheduleHeader) + "0,1,5,0,0\n1,2,6,16,0\n", cli::ExitValueRejected,
         "line 3: field \"Реле\": 16 lies outside the field's range 0..15", {}},
        {"not a number", kScheduleTable, std::string(kScheduleHeader) + "0,1,abc,0,0\n", cli::ExitValueRejected,
         "line 2: field \"Минута суток\": 'abc' is not a number", {}},
        {"text too long", kRelayTable,
         "row,Название,Состояние при включении,\"Длительность импульса, мс\"\n0,Реле номер один на стойке,1,500\n",
         cli::ExitValueRejected, "the field holds 20", {}},
        {"row outside the table", kScheduleTable, std::string(kScheduleHeader) + "300,1,5,0,0\n",
         cli::ExitValueRejected, "row \"300\" is not a row of the table (0..299)", {}},
        {"repeated row", kScheduleTable, std::string(kScheduleHeader) + "5,6,1,0,0\n6,7,1,0,0\n5,6,2,0,0\n",
         cli::ExitFileFailed, "line 4: row 5 again; it is on line 2 already", {}},
        {"NUL inside a value", kScheduleTable, std::string(kScheduleHeader) + "0,1,5,0,0\n1,2,7" + std::string(1, '\0') + "1,0,0\n",
         cli::ExitFileFailed, "line 3: a zero byte (NUL)", {}},
        {"too few values", kScheduleTable, std::string(kScheduleHeader) + "0,1,5,0\n", cli::ExitFileFailed,
         "line 2: 5 values expected, as in the header; 4 found", {}},
        {"quote never closed", kScheduleTable, std::string(kScheduleHeader) + "0,1,\"5,0,0\n", cli::ExitFileFailed,
         "line 2: a quoted value is never closed", {}},
        {"empty file", kScheduleTable, "", cli::ExitFileFailed, "is empty", {}},
    };
    const std::string file = TempPath("import.csv");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(file, c.text);
        std::vector<Bytes> expected = Cells(c.table);
        const size_t fieldCount = emu::FactoryTables()[c.table].fields.size();
        for (const Cell& cell : c.changed)
            expected[cell.row * fieldCount + cell.field] = cell.value;
        const ToolRun run = Run({"table", "import", std::to_string(c.table), file});
        EXPECT_EQ(run.exitCode, c.code) << run.err;
        EXPECT_NE((c.code == cli::ExitOk ? run.out : run.err).find(c.message), std::string::npos) << run.err;
        if (c.code != cli::ExitOk) {
            EXPECT_NE(run.err.find("nothing was written to table"), std::string::npos) << run.err;
        }
        EXPECT_EQ(Cells(c.table), expected);
    }
    std::remove(file.c_str());

    const ToolRun folder = Run({"table", "import", "3", folder_.Path()});
    EXPECT_EQ(folder.exitCode, cli::ExitFileFailed);
    EXPECT_NE(folder.err.find("is a folder"), std::string::npos) << folder.err;
    EXPECT_EQ(Run({"table", "import", "3", TempPath("missing.csv")}).exitCode, cli::ExitFileFailed);
}

// The device refuses a read-only field in the middle: what went before it stays written,
// and the message says which cells were written and which were not.
TEST_F(Pk17Hostile, TableImportRefusedMidwayNamesWhatWasWritten)
{
    const std::string file = TempPath("refused.csv");
    WriteFile(file, std::string(kScheduleHeader) + "0,1,5,0,0\n1,7,9,0,0\n");
    const ToolRun run = Run({"table", "import", "3", file});
    EXPECT_EQ(run.exitCode, cli::ExitDeviceError) << run.err;
    EXPECT_NE(run.err.find("field cannot be edited"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("the import stopped at row 1 \"Номер\" (line 3): the device refused it"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("written: row 0 \"Минута суток\"\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("not written: row 1 \"Номер\", row 1 \"Минута суток\"\n"), std::string::npos) << run.err;
    EXPECT_EQ(emulator_->TableCell(kScheduleTable, 0, 1), (Bytes{5, 0}));
    EXPECT_EQ(emulator_->TableCell(kScheduleTable, 1, 0), (Bytes{2, 0}));
    EXPECT_EQ(emulator_->TableCell(kScheduleTable, 1, 1), (Bytes{0, 0}));
    std::remove(file.c_str());
}

// Nothing reaches the device for an image it cannot take whole: no switch to the programming
// mode, no block.
TEST_F(Pk17Hostile, FirmwareUploadWithNothingToSendSendsNothing)
{
    const std::string empty = TempPath("empty.bin");
    WriteFile(empty, "");
    struct Case {
        std::string file;
        const char* message;
    } cases[] = {
        {empty, "is empty"},
        {"/dev/null", "is empty"},
        {folder_.Path(), "is a folder"},
        {"/dev/zero", "holds more than 65535 blocks"},
        {TempPath("missing.bin"), "cannot read"},
    };
    for (const Case& c : cases) {
        const ToolRun run = Run({"firmware", "upload", c.file});
        EXPECT_EQ(run.exitCode, cli::ExitFileFailed) << c.file;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(emulator_->RequestsReceived(), 0u);
    EXPECT_EQ(emulator_->Status().mode, emu::DeviceMode::Main);
    std::remove(empty.c_str());
}

TEST_F(Pk17Hostile, RelativePortPathsOpen)
{
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder_.Path());
    const std::string folderName = std::filesystem::path(folder_.Path()).filename().string();
    for (const std::string& port : std::vector<std::string>{"./COM31", "../" + folderName + "/COM31"}) {
        const ToolRun run = Run({"info"}, port);
        EXPECT_EQ(run.exitCode, cli::ExitOk) << port << ": " << run.err;
        EXPECT_NE(run.out.find("device type: 17.1"), std::string::npos) << run.out;
    }
    std::filesystem::current_path(before);
}

TEST_F(Pk17Hostile, OpenFailuresNameThePathAndTheReason)
{
    const std::string plainFile = TempPath("plain-file");
    WriteFile(plainFile, "not a port");
    const std::string locked = TempPath("locked-file");
    WriteFile(locked, "");
    chmod(locked.c_str(), 0);
    // Held as the service holds its port, through the same back end.
    uint32_t osError = 0;
    serial_port::Port* held = serial_port::Open(kEmulatorPort, &osError);
    ASSERT_NE(held, nullptr) << osError;

    struct Case {
        std::string port;
        std::string message;
    } cases[] = {
        {std::to_string(kMissingPort),
         "cannot open port 33 (" + folder_.Path() + "/COM33): it does not exist (OS error 2)"},
        {TempPath("nothing-here"), "cannot open " + TempPath("nothing-here") + ": it does not exist"},
        {plainFile, "cannot open " + plainFile + ": it is not a terminal"},
        {"/dev/null", "cannot open /dev/null: it is not a terminal"},
        {folder_.Path(), "cannot open " + folder_.Path() + ": it is a folder"},
        {std::to_string(kEmulatorPort), "cannot open port 31 (" + folder_.Path() +
                                            "/COM31): another program holds it, such as another pk17 or the pk17 "
                                            "watchdog service"},
        {locked, geteuid() == 0 ? "" : "cannot open " + locked + ": permission denied"},  // root may open anything
    };
    for (const Case& c : cases) {
        if (c.message.empty())
            continue;
        const ToolRun run = Run({"info"}, c.port);
        EXPECT_EQ(run.exitCode, cli::ExitPortFailed) << c.port;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // A path run leaves the port folder of this process unset; numbered ports need it.
        serial_port::SetPortDirectory(folder_.Path());
    }
    serial_port::Close(held);
    std::remove(plainFile.c_str());
    std::remove(locked.c_str());
}

// The real program, ended by a signal while it waits for a silent device on a port given as
// a path: the link it made is gone, and it ended by that signal, as without the cleanup.
TEST(Pk17TemporaryLink, RemovedWhenASignalEndsTheRun)
{
    PortFolder folder;
    emu::EmulatorOptions options;
    options.linkPath = folder.LinkPath(kSilentPort);
    options.faults.dropEvery = 1;
    emu::PtyEmulator silent(options);
    std::string why;
    ASSERT_TRUE(silent.Start(&why)) << why;
    char pattern[] = "/tmp/pk17-tmpdir-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string tmpdir = pattern;

    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        const uint64_t requestsBefore = silent.RequestsReceived();
        const std::string environment = "TMPDIR=" + tmpdir;
        const char* const argv[] = {"pk17", "info", "--port", silent.SlavePath().c_str(), nullptr};
        const char* const envp[] = {environment.c_str(), nullptr};
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            execve(PK17_PROGRAM, const_cast<char* const*>(argv), const_cast<char* const*>(envp));
            _exit(127);
        }
        // The first request on the line: the link exists and the port is open.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (silent.RequestsReceived() == requestsBefore && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(FolderEntries(tmpdir).size(), 1u);
        kill(child, signalNumber);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), signalNumber);
        EXPECT_EQ(FolderEntries(tmpdir), std::vector<std::string>{});
    }
    rmdir(tmpdir.c_str());
}

}  // namespace
}  // namespace pk::test
