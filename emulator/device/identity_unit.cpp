/*
 * Builds the whole answer once in the constructor and returns a copy of it for each request,
 * whatever data the request carries.
 */
#include "device/identity_unit.h"

#include "core/codecs/windows1251_text.h"

namespace pk::emu {

IdentityUnit::IdentityUnit(const std::string& utf8Name)
{
    answerData_.insert(answerData_.end(), kDeviceType.begin(), kDeviceType.end());
    answerData_.insert(answerData_.end(), kProtocolVersion.begin(), kProtocolVersion.end());
    answerData_.insert(answerData_.end(), kSoftwareVersion.begin(), kSoftwareVersion.end());
    answerData_.insert(answerData_.end(), kSoftwareDate.begin(), kSoftwareDate.end());
    // Lowest byte first: 17000042 is 0x0103666A, sent as 6A 66 03 01 and four zeros. This
    // completes the 17 bytes that kIdentitySize counts, so a change to the fields above must
    // change that constant too.
    for (int i = 0; i < 8; ++i)
        answerData_.push_back(static_cast<uint8_t>(kSerialNumber >> (8 * i)));

    const std::string text = Utf8ToWindows1251(utf8Name);
    std::vector<uint8_t> name(text.begin(), text.end());
    // The cut follows the conversion because the limit of 236 counts Windows-1251 bytes; with one
    // byte per character it cannot split one.
    if (name.size() > kMaxDeviceNameSize)
        name.resize(kMaxDeviceNameSize);
    answerData_.insert(answerData_.end(), name.begin(), name.end());
}

std::vector<uint8_t> IdentityUnit::Commands() const
{
    return {kCommandDeviceType};
}

Reply IdentityUnit::Handle(uint8_t, const std::vector<uint8_t>&)
{
    return {kErrorNone, answerData_};
}

}  // namespace pk::emu
