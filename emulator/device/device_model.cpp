#include "device/device_model.h"

#include <cassert>

namespace pk::emu {

DeviceModel::DeviceModel(uint32_t baud, const std::string& utf8Name)
    : identity_(utf8Name), lineSettings_(baud)
{
    Route(identity_);
    Route(lineSettings_);
    Route(mode_);
    Route(state_);
}

void DeviceModel::Route(Unit& unit)
{
    for (uint8_t command : unit.Commands()) {
        assert(routes_[command] == nullptr && "two units claim the same command");
        routes_[command] = &unit;
    }
}

std::optional<std::vector<uint8_t>> DeviceModel::Answer(const std::vector<uint8_t>& request)
{
    const std::optional<RequestFrame> parsed = ParseRequestFrame(request);
    if (!parsed)
        return std::nullopt;
    return Answer(*parsed);
}

std::vector<uint8_t> DeviceModel::Answer(const RequestFrame& request)
{
    Unit* unit = routes_[request.command];
    const Reply reply = unit ? unit->Handle(request.command, request.data) : Reply{kErrorUnknownCommand, {}};
    return BuildAnswerFrame(request.sequence, request.command, reply.error, reply.data);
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

}  // namespace pk::emu
