// A driver object created by its ProgID, with a recording sink connected, and the
// emulators to connect it to.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>
#include <ocidl.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "PeltaKestra17Drv.h"
#include "comclient/advise.h"
#include "comclient/byte_array.h"
#include "comclient/create_object.h"
#include "connection_points.h"
#include "driver/interface/driver_names.h"
#include "driver/interface/event_ids.h"
#include "emulator_set.h"
#include "event_recorder.h"

namespace pk::test {

// The event numbers and the driver's names, from their one definition.
using namespace pk::com;  // EventId, kOn..., kProgId

// Null when the driver is not registered.
inline IPeltaKestra17* CreateDriver()
{
    IPeltaKestra17* driver = nullptr;
    comclient::CreateByProgId(kProgId, IID_IPeltaKestra17, &driver);
    return driver;
}

// A file of that name in the temporary folder.
inline std::wstring TempPath(const wchar_t* name)
{
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + name;
}

// The whole contents of a file; empty when it cannot be read.
inline std::vector<uint8_t> FileBytes(const std::wstring& path)
{
    std::vector<uint8_t> bytes;
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    uint8_t buffer[4096];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
        bytes.insert(bytes.end(), buffer, buffer + read);
    CloseHandle(file);
    return bytes;
}

// Writes `bytes` as the whole of the file; false when it cannot be written.
inline bool WriteFileBytes(const std::wstring& path, const std::vector<uint8_t>& bytes)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size();
    CloseHandle(file);
    return ok;
}

// A VARIANT holding a byte array by value, as clients pass bytes.
class ByteArrayVariant {
public:
    explicit ByteArrayVariant(const std::vector<uint8_t>& bytes)
    {
        VariantInit(&value_);
        comclient::MakeByteArrayVariant(bytes, &value_);
    }
    ~ByteArrayVariant() { VariantClear(&value_); }
    VARIANT* get() { return &value_; }

private:
    VARIANT value_;
};

class DriverTest : public ::testing::Test {
protected:
    EmulatorSet emulators_;
    EventRecorder sink_;
    IPeltaKestra17* driver_ = nullptr;
    comclient::CAdvise advise_;  // sink to driver

    void SetUp() override
    {
        driver_ = CreateDriver();
        ASSERT_NE(driver_, nullptr) << "the driver is not registered";
        ASSERT_EQ(advise_.Connect(driver_, DIID__IPeltaKestra17Events, &sink_), S_OK);
    }

    void TearDown() override
    {
        if (driver_ == nullptr)
            return;
        driver_->Uninitialize();
        advise_.Disconnect();
        driver_->Release();
    }

    // Connects with short time-outs so that failing attempts stay quick.
    HRESULT Connect(EmulatorKind kind, LONG timeoutCmd = 300)
    {
        return driver_->Initialize(BYTE(emulators_.Port(kind)), 9600, 50, timeoutCmd);
    }

    // What the sink has seen, for failure messages: event ids, with the bytes of frames.
    std::string History() const
    {
        std::string text;
        char cell[8];
        for (const RecordedEvent& e : sink_.Events()) {
            text += "\n  event " + std::to_string(e.id) + ":";
            for (const RecordedArg& a : e.args) {
                if (a.type == (VT_BYREF | VT_VARIANT)) {
                    for (uint8_t b : a.bytes) {
                        snprintf(cell, sizeof cell, " %02X", b);
                        text += cell;
                    }
                } else {
                    text += " " + std::to_string(a.number);
                }
            }
        }
        return text;
    }

    // The frames written so far, as OnCommandSent delivered them.
    std::vector<std::vector<uint8_t>> SentFrames() const
    {
        std::vector<std::vector<uint8_t>> frames;
        for (const RecordedEvent& e : sink_.EventsWithId(kOnCommandSent))
            frames.push_back(e.args.at(0).bytes);
        return frames;
    }
};

}  // namespace pk::test
