@echo off
rem Registers PeltaKestra17Drv.dll from this folder.
rem   register.cmd        for every user of the machine (run as administrator)
rem   register.cmd user   for the current user only (no administrator rights needed)
rem On 64-bit Windows, regsvr32 hands a 32-bit DLL to its 32-bit twin by itself.
setlocal
set "dll=%~dp0PeltaKestra17Drv.dll"
if /i "%~1"=="user" (
  regsvr32 /s /n /i:user "%dll%"
) else (
  regsvr32 /s "%dll%"
)
if errorlevel 1 (
  echo Registration failed: %dll%
  exit /b 1
)
echo Registered: %dll%
