// The frame log: when the environment variable PELTAKESTRA17_FRAME_LOG names a file at the
// time an object is created, that object appends to it every frame it writes (retries
// marked), every answer it accepts and every OnError it fires. Without the variable the
// object holds no log and each hook pays one pointer test. Frames that were not the answer
// waited for (stale answers, the line's echo) and the ends of transfers are logged too.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <mutex>

#include <string>

#include "core/protocol/answer_match.h"
#include "core/protocol/command_packet.h"

namespace pk::com {

constexpr wchar_t kFrameLogVariable[] = L"PELTAKESTRA17_FRAME_LOG";

class CFrameLog {
public:
    // The log the environment asks for, or null when it asks for none or the file cannot be
    // opened (a driver must not fail because its log cannot be written).
    static std::unique_ptr<CFrameLog> FromEnvironment();
    ~CFrameLog();
    CFrameLog(const CFrameLog&) = delete;
    CFrameLog& operator=(const CFrameLog&) = delete;

    void Sent(const CommandPacket& packet);
    void Received(const uint8_t* frame, size_t length);
    void Error(uint8_t command, uint32_t resultCode, uint32_t win32ErrorCode, uint32_t errorType);
    void Ignored(const uint8_t* frame, size_t length, AnswerMatch why);
    void Note(const std::string& note);

private:
    explicit CFrameLog(HANDLE file) : file_(file) {}
    void AppendLocked(const std::string& line);

    std::mutex lock_;  // errors of Initialize come on the client's thread, the rest on the worker's
    HANDLE file_;
    const CommandPacket* lastSent_ = nullptr;  // a packet sent again before its outcome is a retry
    int attempt_ = 0;
};

}  // namespace pk::com
