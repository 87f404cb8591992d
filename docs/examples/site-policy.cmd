rem Install both controls locked to two sites (origins separated by ";"):
msiexec /i Controls-1.0.0.1-x86.msi /qn ALLOWEDSITES="https://intranet.example.com;https://*.apps.example.com"
rem Show the list the installer wrote (the x86 installer writes the 32-bit registry view):
reg query "HKLM\SOFTWARE\Policies\Fingerprint and Card-Swipe Controls" /v AllowedSites /reg:32
rem Remove the product, and the policy with it:
msiexec /x Controls-1.0.0.1-x86.msi /qn
rem Lock the controls without the installer ("\0" separates the origins; 64-bit and 32-bit hosts both read this view):
reg add "HKLM\SOFTWARE\Policies\Fingerprint and Card-Swipe Controls" /v AllowedSites /t REG_MULTI_SZ /d "https://intranet.example.com\0https://*.apps.example.com" /f /reg:64
rem Unlock them again:
reg delete "HKLM\SOFTWARE\Policies\Fingerprint and Card-Swipe Controls" /f /reg:64
