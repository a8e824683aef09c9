// The events an answer raises, one plain struct per COM event with the event's arguments in
// its order. The driver object fires them in the order the decoder lists them.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace pk {

struct TableNotDefinedEvent {  // OnTableNotDefined
    uint8_t tableIndex = 0;
};

struct GetDeviceModeEvent {  // OnGetDeviceMode
    uint8_t error = 0;
    uint8_t mode = 0;
    uint8_t purpose = 0;
};

struct GetFieldValueEvent {  // OnGetFieldValue
    uint8_t tableIndex = 0;
    uint8_t fieldIndex = 0;
    int32_t rowIndex = 0;
    std::vector<uint8_t> value;
};

struct GetMemorySizeEvent {  // OnGetMemorySize
    uint8_t memType = 0;
    int32_t size = 0;  // bytes
};

struct GetTableStructEvent {  // OnGetTableStruct
    uint8_t tableIndex = 0;
    std::u16string name;
    uint8_t fieldsNum = 0;
    int32_t rowsNum = 0;
};

struct GetFieldStructEvent {  // OnGetFieldStruct
    uint8_t tableIndex = 0;
    uint8_t fieldIndex = 0;
    std::u16string name;
    uint8_t type = 0;
    uint8_t len = 0;
    int64_t min = 0;
    int64_t max = 0;
};

struct GetRelayStateEvent {  // OnGetRelayState; each relay is 0 or 1
    uint8_t cmd = 0;
    uint8_t relay1 = 0;
    uint8_t relay2 = 0;
    uint8_t relay3 = 0;
    uint8_t relay4 = 0;
};

struct ResponseReceivedEvent {  // OnResponseReceived
    uint8_t cmd = 0;
    std::vector<uint8_t> answer;  // the whole answer frame, checksum included
};

using DecodedEvent = std::variant<TableNotDefinedEvent, GetDeviceModeEvent, GetFieldValueEvent,
                                  GetMemorySizeEvent, GetTableStructEvent, GetFieldStructEvent,
                                  GetRelayStateEvent, ResponseReceivedEvent>;

inline bool operator==(const TableNotDefinedEvent& a, const TableNotDefinedEvent& b)
{
    return a.tableIndex == b.tableIndex;
}

inline bool operator==(const GetDeviceModeEvent& a, const GetDeviceModeEvent& b)
{
    return a.error == b.error && a.mode == b.mode && a.purpose == b.purpose;
}

inline bool operator==(const GetFieldValueEvent& a, const GetFieldValueEvent& b)
{
    return a.tableIndex == b.tableIndex && a.fieldIndex == b.fieldIndex && a.rowIndex == b.rowIndex &&
           a.value == b.value;
}

inline bool operator==(const GetMemorySizeEvent& a, const GetMemorySizeEvent& b)
{
    return a.memType == b.memType && a.size == b.size;
}

inline bool operator==(const GetTableStructEvent& a, const GetTableStructEvent& b)
{
    return a.tableIndex == b.tableIndex && a.name == b.name && a.fieldsNum == b.fieldsNum &&
           a.rowsNum == b.rowsNum;
}

inline bool operator==(const GetFieldStructEvent& a, const GetFieldStructEvent& b)
{
    return a.tableIndex == b.tableIndex && a.fieldIndex == b.fieldIndex && a.name == b.name &&
           a.type == b.type && a.len == b.len && a.min == b.min && a.max == b.max;
}

inline bool operator==(const GetRelayStateEvent& a, const GetRelayStateEvent& b)
{
    return a.cmd == b.cmd && a.relay1 == b.relay1 && a.relay2 == b.relay2 && a.relay3 == b.relay3 &&
           a.relay4 == b.relay4;
}

inline bool operator==(const ResponseReceivedEvent& a, const ResponseReceivedEvent& b)
{
    return a.cmd == b.cmd && a.answer == b.answer;
}

}  // namespace pk
