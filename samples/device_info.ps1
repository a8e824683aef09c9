# Connects to the controller on a COM port and reads its EEPROM into a file.
#   powershell -File device_info.ps1 [-Port 3] [-Path eeprom.bin]
# Run it with the PowerShell of the driver's bitness (32-bit: SysWOW64\WindowsPowerShell).
# Events of a COM object reach PowerShell only through Register-ObjectEvent on a .NET
# wrapper; this sample waits for the file instead.
param([int]$Port = 3, [string]$Path = "eeprom.bin")

$eeprom = 0x32
$eepromSize = 1024
$Path = [System.IO.Path]::GetFullPath($Path)
Remove-Item -ErrorAction SilentlyContinue $Path

$driver = New-Object -ComObject PeltaKestra17Drv.PeltaKestra17
try {
    $driver.Initialize([byte]$Port, 9600, 200, 500)
} catch {
    Write-Error "Cannot open COM${Port}: $_"
    exit 1
}
$driver.ReadMemory([byte]$eeprom, $Path)
$deadline = (Get-Date).AddSeconds(30)
while (((Test-Path $Path) -eq $false -or (Get-Item $Path).Length -lt $eepromSize) -and (Get-Date) -lt $deadline) {
    Start-Sleep -Milliseconds 100
}
$driver.Uninitialize()
[void][System.Runtime.InteropServices.Marshal]::ReleaseComObject($driver)

if (-not (Test-Path $Path) -or (Get-Item $Path).Length -ne $eepromSize) {
    Write-Error "The EEPROM was not read into $Path"
    exit 1
}
"Read $eepromSize bytes of EEPROM from COM$Port into $Path"
