rem Register for the machine (administrator rights; /s: no message box, the exit code tells):
regsvr32 /s Velquist.dll
rem Unregister:
regsvr32 /s /u Velquist.dll
rem Register for the current user only (no rights needed):
regsvr32 /s /n /i:user Velquist.dll
rem Unregister for the current user:
regsvr32 /s /u /n /i:user Velquist.dll
