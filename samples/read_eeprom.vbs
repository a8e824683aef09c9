' Reads the controller's EEPROM (1024 bytes) into a file, following the driver's events.
'   cscript //nologo read_eeprom.vbs [port] [file]
' WScript.CreateObject with the prefix "Driver_" connects the Subs named Driver_<event>
' below to the driver's events. The script host's sink lives on this script's thread, so the
' driver hands each event to this thread, in order, and the script runs it while it waits in
' WScript.Sleep; a script that never sleeps or returns gets them only when it does.
Option Explicit

Const EEPROM = &H32
Const CMD_MEMORY_BLOCK = &H18
Dim port, path, fso, driver, size, blocks, failure, waited
port = 3
path = "eeprom.bin"
If WScript.Arguments.Count > 0 Then port = CInt(WScript.Arguments(0))
If WScript.Arguments.Count > 1 Then path = WScript.Arguments(1)

Set fso = CreateObject("Scripting.FileSystemObject")
path = fso.GetAbsolutePathName(path)
If fso.FileExists(path) Then fso.DeleteFile path

size = -1
blocks = 0
failure = ""
Set driver = WScript.CreateObject("PeltaKestra17Drv.PeltaKestra17", "Driver_")
On Error Resume Next
driver.Initialize port, 9600, 200, 500
If Err.Number <> 0 Then
    WScript.Echo "Cannot open COM" & port & " (" & Hex(Err.Number) & ")"
    WScript.Quit 1
End If
On Error GoTo 0

driver.ReadMemory EEPROM, path
waited = 0
Do While failure = "" And (size < 0 Or blocks * 64 < size) And waited < 30000
    WScript.Sleep 100
    waited = waited + 100
Loop
driver.Uninitialize

If failure <> "" Then
    WScript.Echo "The EEPROM was not read: " & failure
    WScript.Quit 1
ElseIf size < 0 Or blocks * 64 < size Then
    WScript.Echo "The EEPROM was not read: no answer in 30 s"
    WScript.Quit 1
End If
WScript.Echo "Read " & size & " bytes of EEPROM from COM" & port & " into " & path

' The EEPROM's size, asked for by ReadMemory before its first block.
Sub Driver_OnGetMemorySize(memType, memSize)
    If memType = EEPROM Then size = memSize
End Sub

' Every answer; a block of the read is one with the command byte 0x18.
Sub Driver_OnResponseReceived(cmd, ary)
    If cmd = CMD_MEMORY_BLOCK Then blocks = blocks + 1
End Sub

Sub Driver_OnError(resultCode, win32ErrorCode, errorType, cmd)
    Dim text
    driver.GetDriverErrorDescription resultCode, text
    failure = "request 0x" & Hex(cmd) & " failed: " & text & " (result " & resultCode & _
              ", system error " & win32ErrorCode & ", type " & errorType & ")"
End Sub
