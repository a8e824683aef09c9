' Reads the controller's EEPROM (1024 bytes) into a file and reports its size.
'   cscript //nologo read_eeprom.vbs [port] [file]
' The script host cannot receive events, so the script watches the file grow instead; a
' client with an event sink learns the same from OnGetMemorySize and OnError.
Option Explicit

Const EEPROM = &H32
Const EEPROM_SIZE = 1024
Dim port, path, fso, driver, started
port = 3
path = "eeprom.bin"
If WScript.Arguments.Count > 0 Then port = CInt(WScript.Arguments(0))
If WScript.Arguments.Count > 1 Then path = WScript.Arguments(1)

Set fso = CreateObject("Scripting.FileSystemObject")
path = fso.GetAbsolutePathName(path)
If fso.FileExists(path) Then fso.DeleteFile path

Set driver = CreateObject("PeltaKestra17Drv.PeltaKestra17")
On Error Resume Next
driver.Initialize port, 9600, 200, 500
If Err.Number <> 0 Then
    WScript.Echo "Cannot open COM" & port & " (" & Hex(Err.Number) & ")"
    WScript.Quit 1
End If
On Error GoTo 0

driver.ReadMemory EEPROM, path
started = Timer
Do While FileSize() < EEPROM_SIZE And Abs(Timer - started) < 30
Loop
driver.Uninitialize

If FileSize() <> EEPROM_SIZE Then
    WScript.Echo "The EEPROM was not read: " & FileSize() & " bytes in " & path
    WScript.Quit 1
End If
WScript.Echo "Read " & EEPROM_SIZE & " bytes of EEPROM from COM" & port & " into " & path

Function FileSize()
    FileSize = 0
    If fso.FileExists(path) Then FileSize = fso.GetFile(path).Size
End Function
