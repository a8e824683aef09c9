// pk17 against the emulator on a pseudo-terminal: output in words and JSON, exit codes of
// each failure kind, the bytes on the line, and the long transfers end to end.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <thread>

#include "exit_codes.h"
#include "csv_text.h"
#include "device/table_catalog.h"
#include "json_reader.h"
#include "core/protocol/frame.h"
#include "pk17_emulator_fixture.h"

namespace pk::test {
namespace {

using Bytes = std::vector<uint8_t>;
using cli::ExitCode;

constexpr unsigned kEmulatorPort = 21;
constexpr unsigned kSilentPort = 22;
constexpr unsigned kHandPort = 23;
constexpr unsigned kMissingPort = 24;

// Quick limits for lines that stay silent: ten attempts cost about a second.
const std::vector<std::string> kQuick{"--timeout-byte", "20", "--timeout-cmd", "80"};

std::string TempFile(const std::string& name)
{
    return testing::TempDir() + "pk17-" + std::to_string(getpid()) + "-" + name;
}

Bytes ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

class Pk17Device : public Pk17EmulatorTest {
protected:
    Pk17Device() : Pk17EmulatorTest(kEmulatorPort) {}

    // Port 0: the arguments name the port themselves.
    ToolRun Run(std::vector<std::string> arguments, unsigned port = kEmulatorPort)
    {
        return RunOnPort(std::move(arguments), port != 0 ? std::to_string(port) : std::string());
    }

    JsonValue RunJson(std::vector<std::string> arguments)
    {
        arguments.push_back("--json");
        const ToolRun run = Run(arguments);
        EXPECT_EQ(run.exitCode, cli::ExitOk) << run.err;
        const auto value = JsonReader::Parse(run.out);
        EXPECT_TRUE(value) << run.out;
        return value.value_or(JsonValue{});
    }
};

TEST_F(Pk17Device, InfoStateModeAndRelaysInJson)
{
    const JsonValue info = RunJson({"info"});
    EXPECT_EQ(info["deviceType"].text, "17.1");
    EXPECT_EQ(info["serialNumber"].Int(), 17000042);
    EXPECT_EQ(info["name"].text, "PeltaKestra17 EMU");

    const JsonValue state = RunJson({"state"});
    const emu::DeviceStatus status = emulator_->Status();
    EXPECT_EQ(state["state"].Int(), status.state);
    EXPECT_EQ(state["flagsByte"].Int(), status.flags);
    EXPECT_EQ(state["flags"]["autoOnJumper"].boolean, (status.flags & 0x01) != 0);
    EXPECT_EQ(state["flags"]["computer"].boolean, (status.flags & 0x10) != 0);

    EXPECT_EQ(RunJson({"mode"})["mode"].text, "main");
    const JsonValue programming = RunJson({"mode", "set", "programming"});
    EXPECT_EQ(programming["mode"].text, "programming");
    EXPECT_EQ(programming["reason"].Int(), 2);
    EXPECT_EQ(emulator_->Status().mode, emu::DeviceMode::Programming);
    EXPECT_EQ(RunJson({"mode", "set", "main"})["mode"].text, "main");

    // Relays 1 and 3 off, 2 and 4 untouched (on from power-up).
    const JsonValue relays = RunJson({"relays", "set", "0x5", "0"});
    ASSERT_EQ(relays["relays"].items.size(), 4u);
    EXPECT_FALSE(relays["relays"][0].boolean);
    EXPECT_TRUE(relays["relays"][1].boolean);
    EXPECT_FALSE(relays["relays"][2].boolean);
    EXPECT_TRUE(relays["relays"][3].boolean);
    EXPECT_EQ(emulator_->Status().relays, 0x0A);
    EXPECT_EQ(RunJson({"relays"})["relays"][1].boolean, true);
}

TEST_F(Pk17Device, WordsForPeople)
{
    const ToolRun info = Run({"info"});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("serial number: 17000042\n"), std::string::npos) << info.out;
    const ToolRun state = Run({"state"});
    EXPECT_NE(state.out.find("state: normal control\n"), std::string::npos) << state.out;
    EXPECT_NE(state.out.find("AutoOn jumper: 1\n"), std::string::npos) << state.out;
    EXPECT_EQ(Run({"press", "reset"}).out, "done\n");
    EXPECT_EQ(Run({"reset"}).exitCode, 0);
    const ToolRun sizes = Run({"memory", "sizes"});
    EXPECT_EQ(sizes.out, "program: 16384 bytes\ndata: 2048 bytes\neeprom: 1024 bytes\n");
    const ToolRun send = Run({"send", "01"});
    EXPECT_EQ(send.out.rfind("02 01 00 ", 0), 0u) << send.out;
}

TEST_F(Pk17Device, ExitCodeForEachFailureKind)
{
    emu::EmulatorOptions silentOptions;
    silentOptions.linkPath = folder_.LinkPath(kSilentPort);
    silentOptions.faults.dropEvery = 1;
    emu::PtyEmulator silent(silentOptions);
    std::string why;
    ASSERT_TRUE(silent.Start(&why)) << why;

    struct Case {
        std::vector<std::string> arguments;
        unsigned port;
        int code;
        const char* errorText;
    } cases[] = {
        {{"info"}, kMissingPort, cli::ExitPortFailed, "COM24): it does not exist"},
        {{"info"}, kSilentPort, cli::ExitNoAnswer, "no answer"},
        {{"send", "0D", "63"}, kEmulatorPort, cli::ExitDeviceError, "table not defined"},
        {{"table", "show", "99"}, kEmulatorPort, cli::ExitDeviceError, "not defined"},
        {{"relays", "set", "16", "0"}, kEmulatorPort, cli::ExitUsage, "0..15"},
        {{"relays", "pulse", "1", "1"}, kEmulatorPort, cli::ExitUsage, "--ms"},
        {{"press", "nothing"}, kEmulatorPort, cli::ExitUsage, "usage"},
        {{"info", "--bogus"}, kEmulatorPort, cli::ExitUsage, "unknown option"},
        {{"info", "--format", "json"}, kEmulatorPort, cli::ExitUsage, "unknown option"},  // --json it is
        {{"info", "--port", "COMx"}, 0, cli::ExitUsage, "not a port"},
        {{"info", "--baud", "12345"}, kEmulatorPort, cli::ExitUsage, "2400, 4800, 9600, 19200, 38400, 57600, 115200"},
        {{"info"}, 0, cli::ExitUsage, "--port is needed"},
        {{"table", "set", "1", "0", "0", "101"}, kEmulatorPort, cli::ExitValueRejected, "range 0..100"},
        {{"firmware", "upload", "/nonexistent/image.bin"}, kEmulatorPort, cli::ExitFileFailed, "cannot read"},
        {{"firmware", "upload", "/"}, kEmulatorPort, cli::ExitFileFailed, "/ is a folder"},
    };
    // One byte more than 65535 numbered blocks can carry; sparse, so it costs no disk.
    const std::string tooLarge = TempFile("too-large.bin");
    WriteFile(tooLarge, "");
    std::filesystem::resize_file(tooLarge, 65535 * 64 + 1);
    const ToolRun large = Run({"firmware", "upload", tooLarge});
    EXPECT_EQ(large.exitCode, cli::ExitFileFailed);
    EXPECT_NE(large.err.find("more than 65535 blocks"), std::string::npos) << large.err;
    EXPECT_EQ(emulator_->Status().firmware.blocksReceived, 0u);
    std::remove(tooLarge.c_str());

    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), kQuick.begin(), kQuick.end());
        const ToolRun run = Run(arguments, c.port);
        EXPECT_EQ(run.exitCode, c.code) << c.arguments[0] << " " << run.err;
        EXPECT_NE(run.err.find(c.errorText), std::string::npos) << run.err;
        EXPECT_EQ(run.err.rfind("pk17: ", 0), 0u) << run.err;
    }
    // A rejected value never reached the device.
    EXPECT_EQ(emulator_->TableCell(1, 0, 0), Bytes{50});
}

TEST_F(Pk17Device, HelpOnEveryLevel)
{
    for (const auto& words : std::vector<std::vector<std::string>>{{"--help"}, {"table", "--help"}, {"table", "set", "-h"}}) {
        const ToolRun run = RunTool(words);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_NE(run.out.find("usage: pk17"), std::string::npos);
        EXPECT_NE(run.out.find("Exit codes"), std::string::npos);
    }
    EXPECT_NE(RunTool({"table", "--help"}).out.find("import TABLE FILE"), std::string::npos);
    EXPECT_NE(RunTool({"table", "--help"}).out.find("get TABLE FIELD ROW"), std::string::npos);
    EXPECT_EQ(RunTool({}).exitCode, cli::ExitUsage);
}

// A hand-held line: the test reads the request frame the tool wrote and answers it.
TEST(Pk17Line, RequestsCarryTheDriverBytes)
{
    PortFolder folder;
    PtyDevice line(folder, kHandPort);
    struct Case {
        std::vector<std::string> arguments;
        Bytes message;  // command byte and data, as framed on the line
        Bytes answerData;
        const char* output;
    } cases[] = {
        {{"relays", "pulse", "3", "1", "--ms", "100"}, {0x78, 0x31, 0x64, 0x00}, {0x01}, "relay 1: on\n"},
        {{"press", "power-long"}, {0x76, 0x04}, {}, "done\n"},
        {{"mode", "set", "programming"}, {0x10}, {0x01, 0x02}, "mode: programming\n"},
        {{"send", "02 00 00 01 01 00", "--whole-frame"}, {0x01}, {}, "02 01 00 02 01 00 02\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--port", std::to_string(kHandPort)});
        auto tool = std::async(std::launch::async, [arguments] { return RunTool(arguments); });
        const Bytes frame = line.Receive(c.message.size() + kFrameOverhead);
        ASSERT_EQ(frame.size(), c.message.size() + kFrameOverhead) << c.arguments[0];
        EXPECT_EQ(Bytes(frame.begin() + 4, frame.end() - 1), c.message) << c.arguments[0];
        EXPECT_EQ(frame[3], c.message.size());
        EXPECT_EQ(frame.back(), FrameChecksum(frame.data(), frame.size()));
        Bytes answer{0x02, frame[1], 0x00, uint8_t(c.answerData.size() + 2), c.message[0], 0x00};
        answer.insert(answer.end(), c.answerData.begin(), c.answerData.end());
        answer.push_back(0);
        answer.back() = FrameChecksum(answer.data(), answer.size());
        line.Send(answer);
        const ToolRun run = tool.get();
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out.substr(0, std::string(c.output).size()), c.output) << c.arguments[0];
    }
}

TEST_F(Pk17Device, TablesListShowGetAndSet)
{
    const JsonValue tables = RunJson({"tables"});
    ASSERT_GE(tables.items.size(), 2u);
    EXPECT_EQ(tables[0]["name"].text, "Устройство");
    EXPECT_EQ(tables[1]["name"].text, "Параметры");

    const JsonValue shown = RunJson({"table", "show", "0"});
    EXPECT_EQ(shown["fields"][0]["name"].text, "Наименование");
    EXPECT_EQ(shown["rows"][0][0].text, "Контроллер питания сервера");

    const ToolRun set = Run({"table", "set", "0", "1", "0", "Стойка 2"});
    EXPECT_EQ(set.exitCode, 0) << set.err;
    EXPECT_EQ(set.out, "Стойка 2\n");
    const Bytes cell = emulator_->TableCell(0, 0, 1);
    EXPECT_EQ(cell.size(), 40u);
    EXPECT_EQ(Bytes(cell.begin(), cell.begin() + 9), (Bytes{0xD1, 0xF2, 0xEE, 0xE9, 0xEA, 0xE0, 0x20, 0x32, 0x00}));

    const JsonValue got = RunJson({"table", "get", "1", "1", "0"});
    EXPECT_EQ(got["value"].Int(), int64_t(emulator_->TableCell(1, 0, 1)[0] | emulator_->TableCell(1, 0, 1)[1] << 8));
    EXPECT_EQ(Run({"table", "get", "1", "1", "0", "--hex"}).out.rfind("0x", 0), 0u);
}

TEST_F(Pk17Device, ExportedTableImportsBackAndOneBadValueWritesNothing)
{
    const std::string file = TempFile("table1.csv");
    const ToolRun exported = Run({"table", "export", "1"});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    const auto lines = *cli::ParseCsv(exported.out);
    ASSERT_EQ(lines.size(), 2u) << exported.out;
    ASSERT_GE(lines[1].size(), 3u);
    EXPECT_EQ(lines[0][0], "row");

    // Every field of the row changed, the second one out of range: nothing may be written.
    const Bytes before0 = emulator_->TableCell(1, 0, 0);
    const Bytes before1 = emulator_->TableCell(1, 0, 1);
    std::vector<std::string> bad = lines[1];
    bad[1] = "7";
    bad[2] = "20000";
    WriteFile(file, cli::CsvLine(lines[0]) + cli::CsvLine(bad));
    const ToolRun rejected = Run({"table", "import", "1", file});
    EXPECT_EQ(rejected.exitCode, cli::ExitValueRejected);
    EXPECT_NE(rejected.err.find("20000"), std::string::npos) << rejected.err;
    EXPECT_EQ(emulator_->TableCell(1, 0, 0), before0);
    EXPECT_EQ(emulator_->TableCell(1, 0, 1), before1);

    std::vector<std::string> good = lines[1];
    good[1] = "7";
    WriteFile(file, cli::CsvLine(lines[0]) + cli::CsvLine(good));
    const ToolRun imported = Run({"table", "import", "1", file});
    EXPECT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_EQ(emulator_->TableCell(1, 0, 0), Bytes{7});
    EXPECT_EQ(emulator_->TableCell(1, 0, 1), before1);
    std::remove(file.c_str());
}

// Every table of the device, exported in decimal and in hexadecimal, imports back without a
// single write and leaves every cell as it was; a changed negative value in hexadecimal is
// written as the number it stands for.
TEST_F(Pk17Device, EveryTableExportImportsBackUnchanged)
{
    const std::string file = TempFile("export.csv");
    const auto tables = emu::FactoryTables();
    ASSERT_FALSE(tables.empty());
    auto cells = [&] {
        std::vector<Bytes> all;
        for (size_t t = 0; t < tables.size(); ++t)
            for (uint16_t row = 0; row < tables[t].rows; ++row)
                for (size_t f = 0; f < tables[t].fields.size(); ++f)
                    all.push_back(emulator_->TableCell(uint8_t(t), row, uint8_t(f)));
        return all;
    };
    const std::vector<Bytes> before = cells();
    for (size_t t = 0; t < tables.size(); ++t) {
        for (const std::string form : {"decimal", "--hex"}) {
            std::vector<std::string> arguments{"table", "export", std::to_string(t)};
            if (form == "--hex")
                arguments.push_back(form);
            const ToolRun exported = Run(arguments);
            ASSERT_EQ(exported.exitCode, 0) << exported.err;
            WriteFile(file, exported.out);
            const ToolRun imported = Run({"table", "import", std::to_string(t), file});
            EXPECT_EQ(imported.exitCode, 0) << "table " << t << " " << form << ": " << imported.err;
            EXPECT_EQ(imported.out, "0 values written\n") << "table " << t << " " << form;
        }
    }
    EXPECT_EQ(cells(), before);

    const ToolRun exported = Run({"table", "export", "1", "--hex"});
    auto lines = *cli::ParseCsv(exported.out);
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_EQ(lines[1].back(), "0xFFFFFFFFFFFFFA24");  // -1500, the factory value
    lines[1].back() = "0xFFFFFFFFFFFFFA23";
    WriteFile(file, cli::CsvLine(lines[0]) + cli::CsvLine(lines[1]));
    const ToolRun imported = Run({"table", "import", "1", file});
    EXPECT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_EQ(imported.out, "1 values written\n");
    EXPECT_EQ(emulator_->TableCell(1, 0, 4), (Bytes{0x23, 0xFA, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    std::remove(file.c_str());
}

TEST_F(Pk17Device, MemoryReadWritesExactlyTheDeviceMemory)
{
    struct Case {
        const char* name;
        emu::MemoryType type;
    } cases[] = {{"data", emu::MemoryType::Data}, {"eeprom", emu::MemoryType::Eeprom}, {"program", emu::MemoryType::Program}};
    for (const Case& c : cases) {
        const std::string file = TempFile(std::string(c.name) + ".bin");
        WriteFile(file, "old contents that must go");
        const JsonValue done = RunJson({"memory", "read", c.name, file});
        EXPECT_EQ(ReadFile(file), emulator_->Memory(c.type)) << c.name;
        EXPECT_EQ(size_t(done["bytes"].Int()), emulator_->Memory(c.type).size());
        std::remove(file.c_str());
    }
}

TEST_F(Pk17Device, FirmwareUploadDeliversTheFileBlocks)
{
    const std::string file = TempFile("image.bin");
    std::string image(130, '\0');
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = char(i * 7 + 1);
    WriteFile(file, image);
    const ToolRun run = Run({"firmware", "upload", file});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "3 firmware blocks sent\n");
    EXPECT_EQ(run.err, "");  // no progress bar when standard error is no terminal
    const emu::DeviceStatus status = emulator_->Status();
    EXPECT_EQ(status.firmware.blocksReceived, 3u);
    EXPECT_EQ(status.mode, emu::DeviceMode::Main);
    const Bytes program = emulator_->Memory(emu::MemoryType::Program);
    Bytes expected(image.begin(), image.end());
    expected.resize(192, 0);
    EXPECT_EQ(Bytes(program.begin(), program.begin() + 192), expected);

    // Without the mode change the main firmware refuses the blocks: the upload stops at the first.
    const ToolRun refused = Run({"firmware", "upload", file, "--no-mode-change"});
    EXPECT_EQ(refused.exitCode, cli::ExitDeviceError);
    EXPECT_NE(refused.err.find("firmware block 1"), std::string::npos) << refused.err;
    std::remove(file.c_str());
}

// After the first failure nothing more goes out: no further block and no switch back, so the
// device stays in the programming mode and the message says where the upload stopped.
TEST_F(Pk17Device, FirmwareUploadSendsNothingAfterTheFirstFailure)
{
    // Block 257 lies beyond the program memory: the device refuses it after taking 1..256.
    const std::string file = TempFile("image-257.bin");
    WriteFile(file, std::string(257 * 64, '\x5A'));
    const ToolRun refused = Run({"firmware", "upload", file});
    EXPECT_EQ(refused.exitCode, cli::ExitDeviceError) << refused.err;
    EXPECT_NE(refused.err.find("firmware block 257 of 257"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("programming mode"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("again"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.out, "");
    const emu::DeviceStatus status = emulator_->Status();
    EXPECT_EQ(status.mode, emu::DeviceMode::Programming);
    EXPECT_EQ(status.firmware.blocksReceived, 256u);
    EXPECT_EQ(emulator_->RequestsReceived(), 1u + 257u);  // the switch and every block, nothing after
    std::remove(file.c_str());

    // A switch to the programming mode that is never answered: no block follows it.
    emu::EmulatorOptions silentOptions;
    silentOptions.linkPath = folder_.LinkPath(kSilentPort);
    silentOptions.faults.dropEvery = 1;
    emu::PtyEmulator silent(silentOptions);
    std::string why;
    ASSERT_TRUE(silent.Start(&why)) << why;
    const std::string small = TempFile("image-3.bin");
    WriteFile(small, std::string(130, '\x11'));
    std::vector<std::string> arguments{"firmware", "upload", small};
    arguments.insert(arguments.end(), kQuick.begin(), kQuick.end());
    const ToolRun unanswered = Run(arguments, kSilentPort);
    EXPECT_EQ(unanswered.exitCode, cli::ExitNoAnswer) << unanswered.err;
    EXPECT_NE(unanswered.err.find("switch to the programming mode"), std::string::npos) << unanswered.err;
    EXPECT_NE(unanswered.err.find("no firmware block was sent"), std::string::npos) << unanswered.err;
    EXPECT_EQ(silent.Status().firmware.blocksReceived, 0u);
    EXPECT_EQ(silent.RequestsReceived(), 10u);  // the switch's ten attempts only
    std::remove(small.c_str());
}

TEST_F(Pk17Device, ScanListsLinkedPortsAndProbeFindsTheDevice)
{
    const ToolRun run = RunTool({"scan", "--probe", "--json", "--timeout-cmd", "100"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto ports = JsonReader::Parse(run.out);
    ASSERT_TRUE(ports) << run.out;
    ASSERT_EQ(ports->items.size(), 1u) << run.out;
    EXPECT_EQ((*ports)[0]["port"].Int(), kEmulatorPort);
    EXPECT_EQ((*ports)[0]["baud"].Int(), 9600);
    EXPECT_EQ((*ports)[0]["name"].text, "PeltaKestra17 EMU");
}

TEST_F(Pk17Device, DevicePathWorksAsPort)
{
    const ToolRun run = RunTool({"info", "--json", "--port", emulator_->SlavePath()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ((*JsonReader::Parse(run.out))["deviceType"].text, "17.1");
}

// The real program in a process of its own, stopped by a signal while it feeds the watchdog.
TEST_F(Pk17Device, WatchdogKeepStopsCleanlyOnASignal)
{
    for (int signalNumber : {SIGINT, SIGTERM}) {
        const uint32_t feedsBefore = emulator_->Status().watchdogFeeds;
        const uint64_t requestsBefore = emulator_->RequestsReceived();
        // Everything the child needs is made before the fork: other threads of this process
        // may hold the allocator's lock at that moment.
        const std::string port = std::to_string(kEmulatorPort);
        const std::string portFolder = "PK_SERIAL_DIR=" + folder_.Path();
        const char* const argv[] = {"pk17", "watchdog", "keep", "--interval", "30", "--port", port.c_str(), nullptr};
        const char* const envp[] = {portFolder.c_str(), nullptr};
        int output[2];
        ASSERT_EQ(pipe(output), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            dup2(output[1], 1);
            close(output[0]);
            execve(PK17_PROGRAM, const_cast<char* const*>(argv), const_cast<char* const*>(envp));
            _exit(127);
        }
        close(output[1]);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (emulator_->RequestsReceived() < requestsBefore + 3 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_GE(emulator_->RequestsReceived(), requestsBefore + 3);
        kill(child, signalNumber);
        int status = 0;
        pid_t ended = 0;
        while ((ended = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (ended == 0)
            kill(child, SIGKILL), waitpid(child, &status, 0);
        ASSERT_EQ(ended, child) << "pk17 did not stop";
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        std::string text;
        char buffer[256];
        ssize_t n = 0;
        while ((n = read(output[0], buffer, sizeof buffer)) > 0)
            text.append(buffer, size_t(n));
        close(output[0]);
        // Feeds are what the host sent, as the device counts them; a request still in flight
        // at the signal may have arrived without being counted by the tool.
        const size_t at = text.find(" watchdog feeds\n");
        ASSERT_NE(at, std::string::npos) << text;
        const size_t begin = text.rfind('\n', at) + 1;
        const uint32_t printed = uint32_t(std::stoul(text.substr(begin, at - begin)));
        const uint32_t heard = emulator_->Status().watchdogFeeds - feedsBefore;
        EXPECT_GE(heard, 3u);
        EXPECT_TRUE(heard == printed || heard == printed + 1) << printed << " printed, " << heard << " heard";
    }
    const uint32_t feedsBefore = emulator_->Status().watchdogFeeds;
    EXPECT_EQ(RunJson({"watchdog", "keep", "--interval", "1", "--count", "3"})["feeds"].Int(), 3);
    EXPECT_EQ(emulator_->Status().watchdogFeeds - feedsBefore, 3u);
}

}  // namespace
}  // namespace pk::test
