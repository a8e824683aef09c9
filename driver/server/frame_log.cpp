#include "driver/server/frame_log.h"

#include <string>

#include "core/device/frame_log_format.h"

namespace pk::com {

namespace {

LogTime Now()
{
    SYSTEMTIME t{};
    GetLocalTime(&t);
    return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

}  // namespace

std::unique_ptr<CFrameLog> CFrameLog::FromEnvironment()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(kFrameLogVariable, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return nullptr;
    // Appends only, to exactly the named file; others may read it while it grows.
    const HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    return std::unique_ptr<CFrameLog>(new CFrameLog(file));
}

CFrameLog::~CFrameLog()
{
    CloseHandle(file_);
}

void CFrameLog::Sent(const CommandPacket& packet)
{
    const std::lock_guard<std::mutex> guard(lock_);
    attempt_ = &packet == lastSent_ ? attempt_ + 1 : 1;
    lastSent_ = &packet;
    AppendLocked(FormatSentLine(Now(), attempt_, packet.data.data(), packet.data.size()));
}

void CFrameLog::Received(const uint8_t* frame, size_t length)
{
    const std::lock_guard<std::mutex> guard(lock_);
    lastSent_ = nullptr;
    AppendLocked(FormatReceivedLine(Now(), frame, length));
}

void CFrameLog::Error(uint8_t command, uint32_t resultCode, uint32_t win32ErrorCode, uint32_t errorType)
{
    const std::lock_guard<std::mutex> guard(lock_);
    lastSent_ = nullptr;
    AppendLocked(FormatErrorLine(Now(), command, resultCode, win32ErrorCode, errorType));
}

void CFrameLog::Ignored(const uint8_t* frame, size_t length, AnswerMatch why)
{
    const std::lock_guard<std::mutex> guard(lock_);
    AppendLocked(FormatIgnoredLine(Now(), why, frame, length));
}

void CFrameLog::Note(const std::string& note)
{
    const std::lock_guard<std::mutex> guard(lock_);
    AppendLocked(FormatNoteLine(Now(), note));
}

void CFrameLog::AppendLocked(const std::string& line)
{
    DWORD written = 0;
    WriteFile(file_, line.data(), DWORD(line.size()), &written, nullptr);
}

}  // namespace pk::com
