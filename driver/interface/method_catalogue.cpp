#include "driver/interface/method_catalogue.h"

#include <algorithm>
#include <cstdlib>

#include "core/device/command_codes.h"

namespace pk {

namespace {

using com::kOnError;
using com::kOnGetDeviceMode;
using com::kOnGetFieldStruct;
using com::kOnGetFieldValue;
using com::kOnGetMemorySize;
using com::kOnGetRelayState;
using com::kOnGetTableStruct;
using com::kOnTableNotDefined;

constexpr const char* kNoData = "none";

std::vector<MethodInfo> BuildCatalogue()
{
    const QueuePlace none = QueuePlace::None, back = QueuePlace::Back, front = QueuePlace::Front;
    const ResultRule check = ResultRule::Check, ok = ResultRule::AlwaysOk, own = ResultRule::Own;
    return {
        {kMethodInitialize, "Initialize",
         {{"BYTE", "portNumber"}, {"LONG", "baudRate"}, {"LONG", "timeoutByte"}, {"LONG", "timeoutCmd"}},
         {}, "opens COM`portNumber` and starts the worker; discards requests queued before", none, own,
         "S_OK when the port opened and the worker started; else E_FAIL, after OnError", {kOnError}},
        {kMethodReset, "Reset", {}, {kCmdReset}, kNoData, front, check, "", {}},
        {kMethodGetDeviceType, "GetDeviceType", {}, {kCmdGetDeviceType}, kNoData, back, check, "", {}},
        {kMethodGetDriverVersion, "GetDriverVersion", {{"[out] BSTR*", "version"}}, {}, "answers locally", none, check,
         "E_POINTER without `version`", {}},
        {kMethodGetPortSettings, "GetPortSettings", {}, {kCmdGetPortSettings}, kNoData, back, check, "", {}},
        {kMethodSetPortSettings, "SetPortSettings", {{"LONG", "baudRate"}, {"LONG", "timeout"}}, {kCmdSetPortSettings},
         "speed code of `baudRate` (1 byte; 2400 → 0, 4800 → 1, 9600 → 2, 19200 → 3, 38400 → 4, 57600 → 5, "
         "115200 → 6), `timeout` (4 bytes); the driver adopts both once the answer arrives",
         back, check, "E_INVALIDARG for any other speed; nothing is queued then", {}},
        {kMethodUploadFirmware, "UploadFirmware", {{"BSTR", "filename"}, {"LONG", "changeMode"}},
         {kCmdEnterProgrammingMode, kCmdFirmwareBlock, kCmdEnterMainMode},
         "with `changeMode` non-zero: 0x10 first and 0x12 last; between them one 0x11 per 64 bytes of the file: "
         "0x00, block number from 1 (2 bytes), 64 bytes (the last block padded with zeros); the whole file is "
         "read first, and a file that cannot be opened or read queues nothing; the upload stops at the first "
         "request that gets no answer or is refused: nothing behind it is sent, no 0x12, and OnError follows "
         "(the block is that of the last OnCommandSent)",
         back, check,
         "E_FAIL, after OnError (`cmd` 0x11, the system's error code, error type 2), when the file cannot be read; "
         "E_INVALIDARG, with nothing queued, for a file of more than 65535 blocks",
         {kOnGetDeviceMode, kOnError}},
        {kMethodGetDeviceMode, "GetDeviceMode", {}, {kCmdGetDeviceMode}, kNoData, back, check, "", {kOnGetDeviceMode}},
        {kMethodGetDump, "GetDump", {{"BYTE", "memoryType"}, {"BSTR", "filename"}}, {}, "does nothing", none, ok, "", {}},
        {kMethodGetState, "GetState", {}, {kCmdGetState}, "none; also feeds the device's watchdog", front, check, "", {}},
        {kMethodButtonsControl, "ButtonsControl", {{"BYTE", "btnState"}}, {kCmdButtonsControl},
         "`btnState` (1 byte): 1 RESET, 2 POWER, 4 long POWER, 8 delayed power-off, 16 cancel it; sent once, "
         "never repeated: without an answer it ends in OnError, and the press may still have reached the device "
         "(GetState shows)",
         back, check, "", {}},
        {kMethodSetDeviceMode, "SetDeviceMode", {{"BYTE", "mode"}}, {kCmdEnterProgrammingMode, kCmdEnterMainMode},
         "none; `mode` 16 sends 0x10 (programming mode), any other value 0x12 (main mode)", back, check, "",
         {kOnGetDeviceMode}},
        {kMethodGetTableStruct, "GetTableStruct", {{"BYTE", "num"}}, {kCmdGetTableStruct}, "`num` (1 byte)", back, ok, "",
         {kOnGetTableStruct, kOnTableNotDefined}},
        {kMethodGetFieldStruct, "GetFieldStruct", {{"BYTE", "tableIndex"}, {"BYTE", "fieldIndex"}}, {kCmdGetFieldStruct},
         "`tableIndex` (1 byte), `fieldIndex` (1 byte)", back, ok, "", {kOnGetFieldStruct, kOnTableNotDefined}},
        {kMethodTableInit, "TableInit", {}, {kCmdTableInit}, kNoData, back, check, "", {}},
        {kMethodGetFieldValue, "GetFieldValue", {{"BYTE", "tableIndex"}, {"BYTE", "fieldIndex"}, {"LONG", "rowIndex"}},
         {kCmdGetFieldValue}, "`tableIndex` (1 byte), `rowIndex` (2 bytes), `fieldIndex` (1 byte)", back, check,
         "E_INVALIDARG for a `rowIndex` outside 0 to 65535; nothing is queued then",
         {kOnGetFieldValue, kOnTableNotDefined}},
        {kMethodReadMemory, "ReadMemory", {{"BYTE", "memType"}, {"BSTR", "filename"}},
         {kCmdGetMemorySize, kCmdGetMemoryBlock},
         "0x17 `memType` first while the memory's size is not known; then 0x18 `memType`, block number from 0 "
         "(2 bytes), once per 64-byte block; the blocks are appended to `filename`; the read ends at the first "
         "block that gets no answer, is refused or cannot be written, with OnError, and the file holds exactly "
         "the blocks before it",
         QueuePlace::FirstBackLaterFront, own,
         "S_OK; E_FAIL, after OnError (`cmd` 0x18, the system's error code of the open, error type 2), when "
         "`filename` cannot be opened for appending; E_FAIL when a read of the same "
         "memory still waits for its size; nothing is queued then",
         {kOnError, kOnGetMemorySize}},
        {kMethodGetProgMemorySize, "GetProgMemorySize", {}, {kCmdGetMemorySize}, "0x31 (program memory)", back, ok, "",
         {kOnGetMemorySize}},
        {kMethodGetDataMemorySize, "GetDataMemorySize", {}, {kCmdGetMemorySize}, "0x30 (data memory)", back, ok, "",
         {kOnGetMemorySize}},
        {kMethodGetEEPROMMemorySize, "GetEEPROMMemorySize", {}, {kCmdGetMemorySize}, "0x32 (EEPROM)", back, ok, "",
         {kOnGetMemorySize}},
        {kMethodSendCommonMessage, "SendCommonMessage", {{"VARIANT*", "mes"}, {"LONG", "completeMessage"}}, {},
         "the caller's bytes (an array of bytes): with `completeMessage` non-zero the request (command byte and "
         "data, 1 to 255 bytes), framed by the driver; with 0 the whole frame (6 to 260 bytes), whose sequence "
         "byte and checksum the driver replaces; answered as the command byte it carries",
         back, check, "E_INVALIDARG for bytes that cannot travel; nothing is queued then", {}},
        {kMethodSetFieldValue, "SetFieldValue",
         {{"BYTE", "tableIndex"}, {"BYTE", "fieldIndex"}, {"LONG", "rowIndex"}, {"VARIANT*", "value"}},
         {kCmdSetFieldValue},
         "`tableIndex` (1 byte), `rowIndex` (2 bytes), `fieldIndex` (1 byte), the bytes of `value` "
         "(an array of bytes; at most the first 40)",
         back, check,
         "E_INVALIDARG when `value` holds no array of bytes or `rowIndex` lies outside 0 to 65535; nothing is "
         "queued then",
         {kOnTableNotDefined}},
        {kMethodFindDevice, "FindDevice", {{"[out] BYTE*", "portNum"}, {"[out] LONG*", "baudRate"}}, {},
         "shows the device search dialog", none, ok, "E_POINTER without an argument", {}},
        {kMethodUninitialize, "Uninitialize", {}, {}, "stops the worker and closes the port", none, ok, "", {}},
        {kMethodShowPropertyDlg, "ShowPropertyDlg",
         {{"[out] BYTE*", "port"}, {"[out] LONG*", "baudRate"}, {"[out] LONG*", "timeoutByte"},
          {"[out] LONG*", "timeoutCmd"}},
         {}, "shows the connection properties dialog", none, ok, "E_POINTER without an argument", {}},
        {kMethodClearQueue, "ClearQueue", {}, {}, "drops the queued requests and cancels memory reads", none, ok, "", {}},
        {kMethodResetWatchDog, "ResetWatchDog", {}, {kCmdGetState}, "none; the same request as GetState", front, check, "",
         {}},
        {kMethodGetDeviceErrorDescription, "GetDeviceErrorDescription",
         {{"BYTE", "errorCode"}, {"[out] BSTR*", "description"}}, {}, "answers locally", none, ok,
         "E_POINTER without `description`", {}},
        {kMethodGetDriverErrorDescription, "GetDriverErrorDescription",
         {{"ULONG", "errorCode"}, {"[out] BSTR*", "description"}}, {}, "answers locally", none, ok,
         "E_POINTER without `description`", {}},
        {kMethodPISetRelayState, "PISetRelayState", {{"BYTE", "stateFlags"}}, {kCmdSetRelayState},
         "`stateFlags` (1 byte): states of relays 1 to 4 in bits 0 to 3, their masks in bits 4 to 7", back, ok, "",
         {kOnGetRelayState}},
        {kMethodPIImpulseRelayState, "PIImpulseRelayState", {{"BYTE", "stateFlags"}, {"LONG", "time"}},
         {kCmdImpulseRelayState},
         "`stateFlags` (1 byte), `time` in ms (2 bytes); sent once, never repeated: without an answer it ends in "
         "OnError, and the pulse may still have reached the device (PIGetRelayState shows)",
         back, ok,
         "E_INVALIDARG for a `time` outside 0 to 65535; nothing is queued then", {kOnGetRelayState}},
        {kMethodPIGetRelayState, "PIGetRelayState", {}, {kCmdGetRelayState}, kNoData, back, ok, "", {kOnGetRelayState}},
    };
}

}  // namespace

const std::vector<MethodInfo>& MethodCatalogue()
{
    static const std::vector<MethodInfo> catalogue = BuildCatalogue();
    return catalogue;
}

const MethodInfo& CatalogueMethod(MethodId id)
{
    const auto& catalogue = MethodCatalogue();
    const auto found =
        std::find_if(catalogue.begin(), catalogue.end(), [id](const MethodInfo& method) { return method.dispid == id; });
    if (found == catalogue.end())
        std::abort();  // a MethodId without an entry is a build mistake, caught by the first call
    return *found;
}

}  // namespace pk
