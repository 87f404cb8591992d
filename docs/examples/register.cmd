@echo off
rem Registers both controls for the machine, from the folder this file is in (administrator
rem rights: "Run as administrator" starts it in System32, hence the cd). /s: no message box.
cd /d "%~dp0"
regsvr32 /s Velquist.dll
if errorlevel 1 goto failed
regsvr32 /s QuorvaneBiometric.dll
if errorlevel 1 goto failed
echo Both controls are registered for this machine.
exit /b 0
:failed
echo Registration failed (regsvr32 exit code %errorlevel%): run this file as an administrator, beside the two DLLs.
exit /b 1
