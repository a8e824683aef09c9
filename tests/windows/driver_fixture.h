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
#include "emulator_set.h"
#include "event_recorder.h"
#include "driver/interface/event_ids.h"

namespace pk::test {

// The event numbers, from the driver's one definition.
using namespace pk::com;  // EventId and kOn...

inline IPeltaKestra17* CreateDriver()
{
    CLSID clsid{};
    if (FAILED(CLSIDFromProgID(L"PeltaKestra17Drv.PeltaKestra17", &clsid)))
        return nullptr;
    IPeltaKestra17* driver = nullptr;
    CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPeltaKestra17, reinterpret_cast<void**>(&driver));
    return driver;
}

// Connects `sink` to the driver's event connection point; returns the cookie (0 on failure).
inline DWORD AdviseSink(IUnknown* driver, IUnknown* sink, HRESULT* result = nullptr)
{
    IConnectionPointContainer* container = nullptr;
    IConnectionPoint* point = nullptr;
    DWORD cookie = 0;
    HRESULT hr = driver->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
    if (SUCCEEDED(hr))
        hr = container->FindConnectionPoint(DIID__IPeltaKestra17Events, &point);
    if (SUCCEEDED(hr))
        hr = point->Advise(sink, &cookie);
    if (point)
        point->Release();
    if (container)
        container->Release();
    if (result)
        *result = hr;
    return cookie;
}

inline HRESULT UnadviseSink(IUnknown* driver, DWORD cookie)
{
    IConnectionPointContainer* container = nullptr;
    IConnectionPoint* point = nullptr;
    HRESULT hr = driver->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
    if (SUCCEEDED(hr))
        hr = container->FindConnectionPoint(DIID__IPeltaKestra17Events, &point);
    if (SUCCEEDED(hr))
        hr = point->Unadvise(cookie);
    if (point)
        point->Release();
    if (container)
        container->Release();
    return hr;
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

// A VARIANT holding a byte array by value, as clients pass bytes.
class ByteArrayVariant {
public:
    explicit ByteArrayVariant(const std::vector<uint8_t>& bytes)
    {
        VariantInit(&value_);
        SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, ULONG(bytes.size()));
        void* data = nullptr;
        SafeArrayAccessData(array, &data);
        if (!bytes.empty())
            memcpy(data, bytes.data(), bytes.size());
        SafeArrayUnaccessData(array);
        V_VT(&value_) = VT_ARRAY | VT_UI1;
        V_ARRAY(&value_) = array;
    }
    ~ByteArrayVariant() { VariantClear(&value_); }
    VARIANT* get() { return &value_; }

private:
    VARIANT value_;
};

class DriverTest : public ::testing::Test {
protected:
    EmulatorSet emulators;
    EventRecorder sink;
    IPeltaKestra17* driver = nullptr;
    DWORD cookie = 0;

    void SetUp() override
    {
        driver = CreateDriver();
        ASSERT_NE(driver, nullptr) << "the driver is not registered";
        cookie = AdviseSink(driver, &sink);
        ASSERT_NE(cookie, 0u);
    }

    void TearDown() override
    {
        if (driver == nullptr)
            return;
        driver->Uninitialize();
        UnadviseSink(driver, cookie);
        driver->Release();
    }

    // Connects with short time-outs so that failing attempts stay quick.
    HRESULT Connect(EmulatorKind kind, LONG timeoutCmd = 300)
    {
        return driver->Initialize(BYTE(emulators.Port(kind)), 9600, 50, timeoutCmd);
    }

    // What the sink has seen, for failure messages: event ids, with the bytes of frames.
    std::string History() const
    {
        std::string text;
        char cell[8];
        for (const RecordedEvent& e : sink.Events()) {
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
        for (const RecordedEvent& e : sink.EventsWithId(kOnCommandSent))
            frames.push_back(e.args.at(0).bytes);
        return frames;
    }
};

}  // namespace pk::test
