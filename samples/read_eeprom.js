// Reads the controller's EEPROM (1024 bytes) into a file and reports its size.
//   cscript //nologo read_eeprom.js [port] [file]
// The script host cannot receive events, so the script watches the file grow instead.
var EEPROM = 0x32, EEPROM_SIZE = 1024;
var args = WScript.Arguments;
var port = args.length > 0 ? parseInt(args(0), 10) : 3;
var fso = new ActiveXObject("Scripting.FileSystemObject");
var path = fso.GetAbsolutePathName(args.length > 1 ? args(1) : "eeprom.bin");
if (fso.FileExists(path)) fso.DeleteFile(path);

function fileSize() {
    return fso.FileExists(path) ? fso.GetFile(path).Size : 0;
}

var driver = new ActiveXObject("PeltaKestra17Drv.PeltaKestra17");
try {
    driver.Initialize(port, 9600, 200, 500);
} catch (e) {
    WScript.Echo("Cannot open COM" + port + " (" + e.message + ")");
    WScript.Quit(1);
}
driver.ReadMemory(EEPROM, path);
var started = new Date().getTime();
while (fileSize() < EEPROM_SIZE && new Date().getTime() - started < 30000) {
}
driver.Uninitialize();

if (fileSize() != EEPROM_SIZE) {
    WScript.Echo("The EEPROM was not read: " + fileSize() + " bytes in " + path);
    WScript.Quit(1);
}
WScript.Echo("Read " + EEPROM_SIZE + " bytes of EEPROM from COM" + port + " into " + path);
