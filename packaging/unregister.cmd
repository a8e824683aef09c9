@echo off
rem Removes the registration that register.cmd made; pass "user" if you registered with it.
setlocal
set "dll=%~dp0PeltaKestra17Drv.dll"
if /i "%~1"=="user" (
  regsvr32 /s /u /n /i:user "%dll%"
) else (
  regsvr32 /s /u "%dll%"
)
if errorlevel 1 (
  echo Unregistration failed: %dll%
  exit /b 1
)
echo Unregistered: %dll%
