' The driver from a script host, as integrators use it: created by its ProgID, methods
' called late-bound. Prints one line per check and "ALL PASSED" at the end.
Option Explicit
Dim failures : failures = 0

Sub Check(ok, what)
    If ok Then
        WScript.Echo "ok   " & what
    Else
        WScript.Echo "FAIL " & what
        failures = failures + 1
    End If
End Sub

Dim shell, okPort, missingPort, driver
Set shell = CreateObject("WScript.Shell")
okPort = CInt(shell.ExpandEnvironmentStrings("%PK_EMU_PORT_OK%"))
missingPort = CInt(shell.ExpandEnvironmentStrings("%PK_EMU_PORT_MISSING%"))

Set driver = CreateObject("PeltaKestra17Drv.PeltaKestra17")
Check TypeName(driver) = "IPeltaKestra17", "CreateObject by ProgID"

' [out] parameters take script variables.
Dim version, description, other
driver.GetDriverVersion version
Check TypeName(version) = "String" And UBound(Split(version, ".")) = 3, "GetDriverVersion into a variable: " & version
driver.GetDriverErrorDescription 1, description
Check TypeName(description) = "String" And Len(description) > 0, "GetDriverErrorDescription into a variable"
driver.GetDeviceErrorDescription &H5D, other
Check TypeName(other) = "String" And Len(other) > 0 And other <> description, "GetDeviceErrorDescription into a variable"
other = 5
driver.GetDriverErrorDescription 1, other
Check other = description, "a variable that held a number gets the text"

On Error Resume Next
driver.Initialize missingPort, 9600, 200, 500
Check Err.Number = &H80004005, "Initialize on a missing port fails with E_FAIL"
Err.Clear

driver.Initialize okPort, 9600, 200, 500
Check Err.Number = 0, "Initialize on the emulator's port"
Err.Clear

driver.GetDeviceType
Check Err.Number = 0, "GetDeviceType queues its request"
driver.GetState
driver.PIGetRelayState
driver.ClearQueue
Check Err.Number = 0, "queuing methods and ClearQueue"
Err.Clear

driver.Uninitialize
Check Err.Number = 0, "Uninitialize"
Err.Clear
driver.Uninitialize
Check Err.Number = 0, "a second Uninitialize"
On Error GoTo 0

Set driver = Nothing
If failures = 0 Then
    WScript.Echo "ALL PASSED"
Else
    WScript.Quit 1
End If
