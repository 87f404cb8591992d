rem Install both controls locked to two sites (origins separated by ";"):
msiexec /i Controls-1.1.0.0-x86.msi /qn ALLOWEDSITES="https://intranet.example.com;https://*.apps.example.com"
rem Show the list the installer wrote (32-bit and 64-bit programs share the policy's key):
reg query "HKLM\SOFTWARE\Policies\Fingerprint and Card-Swipe Controls" /v AllowedSites
rem Remove the product, and the policy it wrote with it:
msiexec /x Controls-1.1.0.0-x86.msi /qn
rem Lock the controls without the installer ("\0" separates the origins):
reg add "HKLM\SOFTWARE\Policies\Fingerprint and Card-Swipe Controls" /v AllowedSites /t REG_MULTI_SZ /d "https://intranet.example.com\0https://*.apps.example.com" /f
rem Unlock them again:
reg delete "HKLM\SOFTWARE\Policies\Fingerprint and Card-Swipe Controls" /v AllowedSites /f
