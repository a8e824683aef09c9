#include "driver/interface/event_catalogue.h"

namespace pk {

const std::vector<EventInfo>& EventCatalogue()
{
    using namespace com;
    static const std::vector<EventInfo> catalogue = {
        {kOnError, "OnError",
         {{"ULONG", "resultCode"}, {"ULONG", "win32ErrorCode"}, {"ULONG", "errorType"}, {"BYTE", "cmd"}},
         "a request got no valid answer in its attempts (ten; one for a press or a relay pulse; `cmd` its command "
         "byte), a firmware upload or memory read stopped at a request that got none, was refused (the device's "
         "error, type 4) or whose block the file did not take (the system's error, type 2), Initialize failed "
         "(`cmd` 145), or UploadFirmware's or ReadMemory's file cannot be read or opened (`cmd` 0x11 or 0x18)"},
        {kOnResponseReceived, "OnResponseReceived", {{"BYTE", "cmd"}, {"VARIANT*", "ary"}},
         "every answer: the request's command byte and the whole answer frame as an array of bytes"},
        {kOnGetDeviceMode, "OnGetDeviceMode", {{"BYTE", "error"}, {"BYTE", "mode"}, {"BYTE", "purpose"}},
         "the answer to 0x13, and to the mode switches 0x10 and 0x12"},
        {kOnCommandSent, "OnCommandSent", {{"VARIANT*", "ary"}}, "every written request frame, as an array of bytes"},
        {kOnGetFieldValue, "OnGetFieldValue",
         {{"BYTE", "tableIndex"}, {"BYTE", "fieldIndex"}, {"LONG", "rowIndex"}, {"VARIANT*", "value"}},
         "the answer to 0x0B without a device error"},
        {kOnGetMemorySize, "OnGetMemorySize", {{"BYTE", "memType"}, {"LONG", "size"}},
         "the answer to 0x17: the memory's size in bytes"},
        {kOnGetTableStruct, "OnGetTableStruct",
         {{"BYTE", "tableIndex"}, {"BSTR", "name"}, {"BYTE", "fieldsNum"}, {"LONG", "rowsNum"}},
         "the answer to 0x0D without a device error"},
        {kOnGetFieldStruct, "OnGetFieldStruct",
         {{"BYTE", "tableIndex"}, {"BYTE", "fieldIndex"}, {"BSTR", "name"}, {"BYTE", "type"}, {"BYTE", "len"},
          {"hyper", "min"}, {"hyper", "max"}},
         "the answer to 0x0E without a device error"},
        {kOnTableNotDefined, "OnTableNotDefined", {{"BYTE", "tableIndex"}},
         "an answer with the device error 93 (no such table): the request's first data byte"},
        {kOnGetRelayState, "OnGetRelayState",
         {{"BYTE", "cmd"}, {"BYTE", "relay1"}, {"BYTE", "relay2"}, {"BYTE", "relay3"}, {"BYTE", "relay4"}},
         "the answers to 0x77, 0x78 and 0x79: each relay's state, 0 or 1"},
    };
    return catalogue;
}

}  // namespace pk
