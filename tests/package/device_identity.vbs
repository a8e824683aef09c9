' The installed driver from a script host: created by its ProgID, asked for the device's
' identity. The script host cannot receive events, so the answer is read from the driver's
' frame log (PELTAKESTRA17_FRAME_LOG, set before the script starts).
'   cscript //nologo device_identity.vbs PORT
' Prints "identity type T.t serial N name TEXT", or "FAIL ..." and exits 1.
Option Explicit

Dim port, shell, fso, logPath, driver, started, answer
port = CInt(WScript.Arguments(0))
Set shell = CreateObject("WScript.Shell")
Set fso = CreateObject("Scripting.FileSystemObject")
logPath = shell.ExpandEnvironmentStrings("%PELTAKESTRA17_FRAME_LOG%")

Set driver = CreateObject("PeltaKestra17Drv.PeltaKestra17")
On Error Resume Next
driver.Initialize port, 9600, 200, 500
If Err.Number <> 0 Then Fail "Initialize on COM" & port & " failed with " & Hex(Err.Number)
On Error GoTo 0
driver.GetDeviceType
' The log is open for the driver's writing until the object is gone: its size tells when
' the answer's line (after the request's) is there.
started = Timer
Do While LogSize() < 100 And Abs(Timer - started) < 30
Loop
driver.Uninitialize
Set driver = Nothing
answer = IdentityAnswer()
If answer = "" Then Fail "no device-type answer in " & logPath

' The answer frame: 02 seq 00 LEN 01 error, type (2), protocol (2), software (2), date (3),
' serial number (8, little-endian), then the name up to the checksum.
Dim bytes, serial, i, name
bytes = Split(answer, " ")
serial = 0
For i = 7 To 0 Step -1
    serial = serial * 256 + CLng("&H" & bytes(15 + i))
Next
name = ""
For i = 23 To UBound(bytes) - 1
    name = name & Chr(CLng("&H" & bytes(i)))
Next
WScript.Echo "identity type " & CLng("&H" & bytes(6)) & "." & CLng("&H" & bytes(7)) & _
             " serial " & serial & " name " & name

' The bytes of the first answer to command 01 in the log, or "" when there is none.
Function IdentityAnswer()
    Dim file, line, at
    IdentityAnswer = ""
    If Not fso.FileExists(logPath) Then Exit Function
    Set file = fso.OpenTextFile(logPath, 1)
    Do While Not file.AtEndOfStream
        line = file.ReadLine
        at = InStr(line, " recv ")
        If at > 0 Then
            line = Mid(line, at + 6)
            If Mid(line, 13, 5) = "01 00" Then
                IdentityAnswer = line
                Exit Do
            End If
        End If
    Loop
    file.Close
End Function

Function LogSize()
    LogSize = 0
    If fso.FileExists(logPath) Then LogSize = fso.GetFile(logPath).Size
End Function

Sub Fail(text)
    WScript.Echo "FAIL " & text
    WScript.Quit 1
End Sub
