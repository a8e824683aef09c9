// The frame log switched on and off through its environment variable: on, a session leaves
// exactly the frames that went over the line, its retries and its errors; off, no file.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "driver_fixture.h"

namespace pk::test {
namespace {

constexpr wchar_t kVariable[] = L"PELTAKESTRA17_FRAME_LOG";
constexpr size_t kStampLength = 24;  // "2026-12-15 12:30:01.123 "

std::wstring LogPath()
{
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + L"pk-frame-log-test.txt";
}

std::string HexLine(const char* kind, const std::vector<uint8_t>& bytes)
{
    std::string line = kind;
    char cell[4];
    for (uint8_t b : bytes) {
        snprintf(cell, sizeof cell, " %02X", b);
        line += cell;
    }
    return line;
}

std::vector<std::string> ReadLines(const std::wstring& path)
{
    std::vector<std::string> lines;
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (file == nullptr)
        return lines;
    std::string text;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, file)) > 0;)
        text.append(buffer, n);
    fclose(file);
    for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

bool LooksLikeStamp(const std::string& line)
{
    const char* shape = "dddd-dd-dd dd:dd:dd.ddd ";
    if (line.size() <= kStampLength)
        return false;
    for (size_t i = 0; i < kStampLength; ++i) {
        if (shape[i] == 'd' ? !isdigit(static_cast<unsigned char>(line[i])) : line[i] != shape[i])
            return false;
    }
    return true;
}

class FrameLogTest : public ::testing::Test {
protected:
    EmulatorSet emulators_;
    EventRecorder sink_;
    IPeltaKestra17* driver_ = nullptr;
    comclient::CAdvise advise_;  // sink to driver

    void SetUp() override { DeleteFileW(LogPath().c_str()); }
    void TearDown() override
    {
        if (driver_ != nullptr) {
            driver_->Uninitialize();
            advise_.Disconnect();
            driver_->Release();
        }
        SetEnvironmentVariableW(kVariable, nullptr);
        DeleteFileW(LogPath().c_str());
    }
    void Create()
    {
        driver_ = CreateDriver();
        ASSERT_NE(driver_, nullptr);
        ASSERT_EQ(advise_.Connect(driver_, DIID__IPeltaKestra17Events, &sink_), S_OK);
    }
};

TEST_F(FrameLogTest, OnLogsEverySendRetryAnswerAndErrorInOrder)
{
    ASSERT_TRUE(SetEnvironmentVariableW(kVariable, LogPath().c_str()));
    ASSERT_NO_FATAL_FAILURE(Create());
    // This device answers only every tenth request: one request, nine retries, one answer.
    ASSERT_EQ(driver_->Initialize(BYTE(emulators_.Port(EmulatorKind::Tenth)), 9600, 50, 300), S_OK);
    ASSERT_EQ(driver_->GetDeviceType(), S_OK);
    ASSERT_TRUE(sink_.WaitFor(kOnResponseReceived, 1, std::chrono::seconds(60)));
    EXPECT_EQ(driver_->Initialize(BYTE(emulators_.Port(EmulatorKind::Missing)), 9600, 50, 300), E_FAIL);
    ASSERT_TRUE(sink_.WaitFor(kOnError));
    driver_->Uninitialize();

    // What the events saw, as the log should tell it.
    std::vector<std::string> expected;
    int attempt = 0;
    for (const RecordedEvent& e : sink_.Events()) {
        if (e.id == kOnCommandSent) {
            ++attempt;
            expected.push_back(HexLine(attempt == 1 ? "send" : ("retry " + std::to_string(attempt)).c_str(), e.args.at(0).bytes));
        } else if (e.id == kOnResponseReceived) {
            attempt = 0;
            expected.push_back(HexLine("recv", e.args.at(1).bytes));
        } else if (e.id == kOnError) {
            char line[96];
            snprintf(line, sizeof line, "error cmd %02X result %lu win32 %lu type %lu", unsigned(e.args.at(3).number),
                     static_cast<unsigned long>(e.args.at(0).number), static_cast<unsigned long>(e.args.at(1).number),
                     static_cast<unsigned long>(e.args.at(2).number));
            expected.push_back(line);
        }
    }
    ASSERT_EQ(sink_.EventsWithId(kOnCommandSent).size(), 10u);

    std::vector<std::string> logged;
    for (const std::string& line : ReadLines(LogPath())) {
        EXPECT_TRUE(LooksLikeStamp(line)) << line;
        logged.push_back(line.substr(std::min(line.size(), kStampLength)));
    }
    EXPECT_EQ(logged, expected);
    EXPECT_EQ(expected.at(1).rfind("retry 2 ", 0), 0u);
}

TEST_F(FrameLogTest, OffWritesNoFileEvenWhenTheVariableAppearsLater)
{
    SetEnvironmentVariableW(kVariable, nullptr);
    ASSERT_NO_FATAL_FAILURE(Create());
    // The switch is read when the object is created.
    ASSERT_TRUE(SetEnvironmentVariableW(kVariable, LogPath().c_str()));
    ASSERT_EQ(driver_->Initialize(BYTE(emulators_.Port(EmulatorKind::Ok)), 9600, 50, 300), S_OK);
    ASSERT_EQ(driver_->GetDeviceType(), S_OK);
    ASSERT_TRUE(sink_.WaitFor(kOnResponseReceived));
    driver_->Uninitialize();
    EXPECT_EQ(GetFileAttributesW(LogPath().c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace pk::test
