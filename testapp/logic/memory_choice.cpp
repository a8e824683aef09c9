/*
 * Maps three selection flags to a memory type byte, the first one set winning, and formats a size
 * for display.
 */
#include "testapp/logic/memory_choice.h"

namespace pk::testapp {

std::optional<uint8_t> MemoryTypeToRead(bool program, bool data, bool eeprom)
{
    if (program)
        return kProgramMemory;
    if (data)
        return kDataMemory;
    if (eeprom)
        return kEepromMemory;
    return std::nullopt;
}

std::wstring MemorySizeText(int32_t size)
{
    return std::to_wstring(size) + L" (байт)";
}

}  // namespace pk::testapp
