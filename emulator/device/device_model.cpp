/*
 * Wires the units to one shared clock and computer, and sends each request to the unit registered
 * for its command byte. Every valid request takes the same path: Tick settles timed behaviour, the
 * unit handles the data, and the reply is framed with the request's own sequence and command.
 * routes_ points at members of this same object, which is why the model cannot be copied.
 */
#include "device/device_model.h"

#include <cassert>

namespace pk::emu {

namespace {

// Only the power-off delay can be set; button holds and the reset report keep the ComputerTimings
// defaults.
ComputerTimings TimingsFor(const DeviceSettings& settings)
{
    ComputerTimings timings;
    timings.powerOffDelay = Milliseconds(settings.powerOffDelayMs);
    return timings;
}

// Everything but speed and name stays at its default, so this device starts with the computer off
// and no watchdog.
DeviceSettings NamedSettings(uint32_t baud, const std::string& utf8Name)
{
    DeviceSettings settings;
    settings.baud = baud;
    settings.name = utf8Name;
    return settings;
}

}  // namespace

DeviceModel::DeviceModel(uint32_t baud, const std::string& utf8Name) : DeviceModel(NamedSettings(baud, utf8Name)) {}

// Members are built in the order the class declares them, so firmware_ must stay declared after
// mode_ and memory_, whose references it keeps.
DeviceModel::DeviceModel(const DeviceSettings& settings)
    : computer_(TimingsFor(settings), settings.computerOn),
      watchdog_(Milliseconds(settings.watchdogMs)),
      identity_(settings.name),
      lineSettings_(settings.baud),
      mode_(settings.programmingReason),
      state_(computer_, watchdog_, time_),
      buttons_(computer_, time_),
      relays_(time_, settings.relays),
      firmware_(mode_, memory_)
{
    Route(identity_);
    Route(lineSettings_);
    Route(mode_);
    Route(state_);
    Route(buttons_);
    Route(relays_);
    Route(tables_);
    Route(memory_);
    Route(firmware_);
}

void DeviceModel::Route(Unit& unit)
{
    // Commands not claimed by a unit keep a null entry, which Answer turns into
    // kErrorUnknownCommand. With NDEBUG the assert is gone and the unit routed last would win.
    for (uint8_t command : unit.Commands()) {
        assert(routes_[command] == nullptr && "two units claim the same command");
        routes_[command] = &unit;
    }
}

std::optional<std::vector<uint8_t>> DeviceModel::Answer(const std::vector<uint8_t>& request)
{
    return Answer(request, time_.Now());
}

std::optional<std::vector<uint8_t>> DeviceModel::Answer(const std::vector<uint8_t>& request, DeviceTime now)
{
    const std::optional<RequestFrame> parsed = ParseRequestFrame(request);
    // Rejected bytes return before Tick, so they do not move the model's time.
    if (!parsed)
        return std::nullopt;
    return Answer(*parsed, now);
}

std::vector<uint8_t> DeviceModel::Answer(const RequestFrame& request)
{
    return Answer(request, time_.Now());
}

std::vector<uint8_t> DeviceModel::Answer(const RequestFrame& request, DeviceTime now)
{
    // Time is settled before the unit runs, so the answer reflects presses and delays as they
    // stand at this moment.
    Tick(now);
    Unit* unit = routes_[request.command];
    const Reply reply = unit ? unit->Handle(request.command, request.data) : Reply{kErrorUnknownCommand, {}};
    // Checked again after Handle because the command itself may have switched the mode since Tick
    // looked.
    if (mode_.Mode() == DeviceMode::Programming)
        watchdog_.Stop();
    return BuildAnswerFrame(request.sequence, request.command, reply.error, reply.data);
}

void DeviceModel::Tick(DeviceTime now)
{
    time_.AdvanceTo(now);
    // AdvanceTo ignores an earlier time, so now is read back to keep everything below on the
    // model's own clock.
    now = time_.Now();
    // The loader does not watch the computer: an upload takes longer than a watchdog period
    // and must not be cut short by a reset. Back in the main mode, the next 0x75 restarts it.
    if (mode_.Mode() == DeviceMode::Programming)
        watchdog_.Stop();
    else if (const std::optional<DeviceTime> ranOut = watchdog_.Expire(now))
        computer_.PressReset(PressLength::Long, *ranOut);
    // The watchdog press above is timed at ranOut, not now. With ranOut at 10 s and now at 15 s,
    // the default 2 s hold and 1 s report end at 13 s, so this call already clears the press.
    computer_.Advance(now);
}

DeviceTime DeviceModel::Now() const
{
    return time_.Now();
}

void DeviceModel::ApplyPendingLineSettings()
{
    lineSettings_.ApplyPending();
}

uint32_t DeviceModel::Baud() const
{
    return lineSettings_.Baud();
}

uint32_t DeviceModel::ByteTimeoutMs() const
{
    return lineSettings_.ByteTimeoutMs();
}

DeviceMode DeviceModel::Mode() const
{
    return mode_.Mode();
}

DeviceStatus DeviceModel::Status() const
{
    DeviceStatus status;
    status.mode = mode_.Mode();
    status.modeReason = mode_.Reason();
    status.state = computer_.StateByte();
    status.flags = computer_.Flags();
    status.relays = relays_.States();
    status.watchdogRunning = watchdog_.Running();
    status.watchdogResets = watchdog_.Resets();
    status.watchdogFeeds = watchdog_.Feeds();
    status.firmware = firmware_.Progress();
    return status;
}

const std::vector<uint8_t>& DeviceModel::Memory(MemoryType type) const
{
    return memory_.Contents(type);
}

std::vector<uint8_t> DeviceModel::TableCell(uint8_t table, uint16_t row, uint8_t field) const
{
    if (!tables_.HasCell(table, row, field))
        return {};
    return tables_.Cell(table, row, field);
}

}  // namespace pk::emu
