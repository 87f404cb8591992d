rem Install both controls for the machine, silently (administrator rights):
msiexec /i Controls-1.1.0.0-x86.msi /qn
rem Repair: put back missing files and registry values:
msiexec /i Controls-1.1.0.0-x86.msi REINSTALL=ALL REINSTALLMODE=amus /qn
rem Remove: the files and every registry value the install wrote:
msiexec /x Controls-1.1.0.0-x86.msi /qn
rem Install again, with a verbose log in install.log:
msiexec /i Controls-1.1.0.0-x86.msi /qn /l*v install.log
