// The driver's methods as data: for every method of IPeltaKestra17 its DISPID, arguments,
// the request it queues, where in the queue that request goes, how the method's result is
// formed and which events answer it. The driver object takes each method's queue place and
// result rule from here, and docs/api-reference.md is written from it, so the reference
// describes what the object does; a Windows test holds the reference against the type
// library that widl builds from the IDL.
#pragma once

#include <cstdint>
#include <vector>

#include "driver/interface/event_ids.h"

namespace pk {

// The DISPIDs of IPeltaKestra17, as the IDL gives them (13, 14, 17, 19 and 26 name nothing).
enum MethodId : int32_t {
    kMethodInitialize = 1,
    kMethodReset = 2,
    kMethodGetDeviceType = 3,
    kMethodGetDriverVersion = 4,
    kMethodGetPortSettings = 5,
    kMethodSetPortSettings = 6,
    kMethodUploadFirmware = 7,
    kMethodGetDeviceMode = 8,
    kMethodGetDump = 9,
    kMethodGetState = 10,
    kMethodButtonsControl = 11,
    kMethodSetDeviceMode = 12,
    kMethodGetTableStruct = 15,
    kMethodGetFieldStruct = 16,
    kMethodTableInit = 18,
    kMethodGetFieldValue = 20,
    kMethodReadMemory = 21,
    kMethodGetProgMemorySize = 22,
    kMethodGetDataMemorySize = 23,
    kMethodGetEEPROMMemorySize = 24,
    kMethodSendCommonMessage = 25,
    kMethodSetFieldValue = 27,
    kMethodFindDevice = 28,
    kMethodUninitialize = 29,
    kMethodShowPropertyDlg = 30,
    kMethodClearQueue = 31,
    kMethodResetWatchDog = 32,
    kMethodGetDeviceErrorDescription = 33,
    kMethodGetDriverErrorDescription = 34,
    kMethodPISetRelayState = 35,
    kMethodPIImpulseRelayState = 36,
    kMethodPIGetRelayState = 37,
};

// An argument as the IDL declares it: its type ("BYTE", "LONG", "ULONG", "BSTR",
// "VARIANT*", "hyper"; an [out] argument is "[out] TYPE*") and its name.
struct ArgumentInfo {
    const char* type;
    const char* name;
};

// Where a method's requests go in the queue.
enum class QueuePlace {
    None,                 // the method sends nothing through the queue
    Back,                 // behind everything queued
    Front,                // ahead of everything queued
    FirstBackLaterFront,  // a memory read: the first request at the back, each next block at the front
};

enum class ResultRule {
    Check,     // E_FAIL when the error triple holds an error as the method returns, else S_OK
    AlwaysOk,  // S_OK whatever happened
    Own,       // the method's own rule, told by `resultNote`
};

struct MethodInfo {
    MethodId dispid;
    const char* name;
    std::vector<ArgumentInfo> arguments;
    std::vector<uint8_t> commands;  // the command bytes the method can send; empty: none
    const char* request;            // the request's data after the command byte, in words
    QueuePlace place;
    ResultRule result;
    const char* resultNote;               // besides the rule: other results and when
    std::vector<com::EventId> events;     // events besides OnCommandSent and OnResponseReceived
};

// In DISPID order.
const std::vector<MethodInfo>& MethodCatalogue();

// The entry of `id`; every MethodId has one.
const MethodInfo& CatalogueMethod(MethodId id);

}  // namespace pk
