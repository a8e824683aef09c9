// Reads the controller's EEPROM (1024 bytes) into a file, following the driver's events.
//   cscript //nologo read_eeprom.js [port] [file]
// WScript.CreateObject with the prefix "Driver_" connects the functions named
// Driver_<event> below to the driver's events. The script host's sink lives on this
// script's thread, so the driver hands each event to this thread, in order, and the script
// runs it while it waits in WScript.Sleep.
var EEPROM = 0x32, CMD_MEMORY_BLOCK = 0x18;
var args = WScript.Arguments;
var port = args.length > 0 ? parseInt(args(0), 10) : 3;
var fso = new ActiveXObject("Scripting.FileSystemObject");
var path = fso.GetAbsolutePathName(args.length > 1 ? args(1) : "eeprom.bin");
if (fso.FileExists(path)) fso.DeleteFile(path);

var size = -1, blocks = 0, failure = "";

// The EEPROM's size, asked for by ReadMemory before its first block.
function Driver_OnGetMemorySize(memType, memSize) {
    if (memType == EEPROM) size = memSize;
}

// Every answer; a block of the read is one with the command byte 0x18.
function Driver_OnResponseReceived(cmd, ary) {
    if (cmd == CMD_MEMORY_BLOCK) blocks++;
}

function Driver_OnError(resultCode, win32ErrorCode, errorType, cmd) {
    failure = "request 0x" + cmd.toString(16) + " failed (result " + resultCode + ", system error " +
              win32ErrorCode + ", type " + errorType + ")";
}

function finished() {
    return failure != "" || (size >= 0 && blocks * 64 >= size);
}

var driver = WScript.CreateObject("PeltaKestra17Drv.PeltaKestra17", "Driver_");
try {
    driver.Initialize(port, 9600, 200, 500);
} catch (e) {
    WScript.Echo("Cannot open COM" + port + " (" + e.message + ")");
    WScript.Quit(1);
}
driver.ReadMemory(EEPROM, path);
for (var waited = 0; !finished() && waited < 30000; waited += 100)
    WScript.Sleep(100);
driver.Uninitialize();

if (!finished()) {
    WScript.Echo("The EEPROM was not read: no answer in 30 s");
    WScript.Quit(1);
}
if (failure != "") {
    WScript.Echo("The EEPROM was not read: " + failure);
    WScript.Quit(1);
}
WScript.Echo("Read " + size + " bytes of EEPROM from COM" + port + " into " + path);
