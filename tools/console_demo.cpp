// Asks the device on COMn for its type and state through the command worker and prints
// each frame sent and received and the decoded identity.
//   PeltaKestra17Demo [port] [baud]
#include <windows.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "core/device/command_codes.h"
#include "core/device/device_identity.h"
#include "core/device/device_reports.h"
#include "core/codecs/hex_bytes.h"
#include "core/device/line_speeds.h"
#include "core/protocol/queue_serial_device.h"

namespace {

std::string Hex(const uint8_t* bytes, size_t count)
{
    return count != 0 ? " " + pk::HexBytes(bytes, count) : std::string();
}

// Device texts are Windows-1251; the console gets UTF-8.
std::string Utf8FromWindows1251(const std::string& text)
{
    if (text.empty())
        return text;
    const int wide = MultiByteToWideChar(1251, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring buffer(wide, L'\0');
    MultiByteToWideChar(1251, 0, text.data(), int(text.size()), &buffer[0], wide);
    const int narrow = WideCharToMultiByte(CP_UTF8, 0, buffer.data(), wide, nullptr, 0, nullptr, nullptr);
    std::string out(narrow, '\0');
    WideCharToMultiByte(CP_UTF8, 0, buffer.data(), wide, &out[0], narrow, nullptr, nullptr);
    return out;
}

class ConsoleDevice : public pk::CQueueSerialDevice {
public:
    ~ConsoleDevice() override { Stop(); }

    bool WaitForOutcomes(size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return done_.wait_for(lock, std::chrono::seconds(30), [&] { return outcomes_ >= count; });
    }

protected:
    void NotifyCommandSent(const pk::CommandPacket& packet) override
    {
        std::printf("sent    :%s\n", Hex(packet.data.data(), packet.data.size()).c_str());
    }

    void ProcessResponse(const pk::CommandPacket& request, const uint8_t* answer, size_t length) override
    {
        std::printf("received:%s\n", Hex(answer, length).c_str());
        if (length > pk::kFrameOffsetError && answer[pk::kFrameOffsetError] != 0)
            std::printf("  device error %u\n", answer[pk::kFrameOffsetError]);
        else if (request.Command() == pk::kCmdGetDeviceType)
            PrintIdentity(pk::DecodeDeviceIdentity(answer, length));
        else if (request.Command() == pk::kCmdGetState) {
            if (const auto state = pk::DecodeDeviceStateReport(answer, length))
                std::printf("  state %u, flags 0x%02X\n", state->state, state->flags);
        }
        Count();
    }

    void OnError(const pk::CommandPacket& request, uint32_t resultCode, uint32_t osError, uint32_t type) override
    {
        std::printf("no answer to command 0x%02X: result %u, system error %u, type %u\n", request.Command(),
                    resultCode, osError, type);
        Count();
    }

private:
    static void PrintIdentity(const pk::DeviceIdentity& id)
    {
        const uint8_t* date = id.SoftwareDate();
        const uint8_t* serial = id.SerialNumber();
        std::printf("  device type %u.%u, protocol %u.%u, software %u.%u of %02u.%02u.%02u\n",
                    id.DeviceTypeMajor(), id.DeviceTypeMinor(), id.ProtocolVersion()[0],
                    id.ProtocolVersion()[1], id.SoftwareVersion()[0], id.SoftwareVersion()[1],
                    date[0], date[1], date[2]);
        std::printf("  serial number %u %u %u %u %u %u %u %u\n", serial[0], serial[1], serial[2],
                    serial[3], serial[4], serial[5], serial[6], serial[7]);
        std::printf("  name \"%s\"\n", Utf8FromWindows1251(id.name).c_str());
    }

    void Count()
    {
        std::fflush(stdout);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++outcomes_;
        }
        done_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable done_;
    size_t outcomes_ = 0;
};

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const unsigned port = argc > 1 ? unsigned(std::wcstoul(argv[1], nullptr, 10)) : 3;
    const uint32_t baud = argc > 2 ? uint32_t(std::wcstoul(argv[2], nullptr, 10)) : uint32_t(pk::kDefaultLineSpeed);

    ConsoleDevice device;
    device.lineSettings_.baudRate = baud;
    device.timeouts = pk::AnswerTimeouts();
    if (device.Start(port) != pk::ErrorTypeNone) {
        const pk::ErrorSnapshot e = device.error_.Load();
        std::printf("COM%u cannot be used: result %u, system error %u, type %u\n", port, e.resultCode,
                    e.win32ErrorCode, e.errorType);
        return 1;
    }
    std::printf("COM%u open at %u bit/s\n", port, baud);
    const uint8_t deviceType[] = {pk::kCmdGetDeviceType};
    const uint8_t state[] = {pk::kCmdGetState};
    device.QueueMessage(deviceType, 1, false);
    device.QueueMessage(state, 1, false);
    const bool finished = device.WaitForOutcomes(2);
    device.Stop();
    return finished ? 0 : 1;
}
