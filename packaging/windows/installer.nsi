; The Windows installer of the plug-in (make installer-windows), built with makensis:
; makensis -DVERSION=x.y.z -DDLL=tensimo.dll -DDATA=data-folder -DOUTFILE=setup.exe installer.nsi
; It installs into the OBS Studio folder that OBS's own installer records as the
; default value of HKLM\SOFTWARE\OBS Studio, or that the user picks (/D=folder
; when silent), where OBS loads plug-ins:
;   obs-plugins\64bit\tensimo.dll
;   data\obs-plugins\tensimo\...        (with uninstall.exe)
; and registers the uninstaller under Add/Remove Programs. /S runs it silently; a
; silent run that finds no OBS there ends with exit code 2 and installs nothing.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!define PRODUCT "Tensimo for OBS Studio"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tensimo"
!define OBS_KEY "SOFTWARE\OBS Studio"
!define PLUGIN_DATA "data\obs-plugins\tensimo"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\obs-studio"
ShowInstDetails show
ShowUninstDetails show
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "Installer of ${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "Tensimo"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Tensimo developers"

DirText "Setup installs ${PRODUCT} ${VERSION} into the OBS Studio folder below (the folder that holds bin\64bit\obs64.exe). Close OBS Studio first." "OBS Studio folder"
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; OBS's own installer is a 32-bit program that may write its key into the registry's
; 32-bit view (WOW6432Node): the 64-bit view is asked first, then that one.
Function .onInit
  ; /D= on the command line has set the folder already; the registry is asked otherwise.
  StrCmp $INSTDIR "$PROGRAMFILES64\obs-studio" 0 done
  SetRegView 32
  ReadRegStr $0 HKLM "${OBS_KEY}" ""
  SetRegView 64
  ReadRegStr $1 HKLM "${OBS_KEY}" ""
  StrCmp $1 "" +2
  StrCpy $0 $1
  StrCmp $0 "" done
  StrCpy $INSTDIR $0
done:
  SetRegView 64
FunctionEnd

; The Next button stays off until the folder holds OBS.
Function .onVerifyInstDir
  IfFileExists "$INSTDIR\bin\64bit\obs64.exe" +2
  Abort
FunctionEnd

Section "Tensimo"
  IfFileExists "$INSTDIR\bin\64bit\obs64.exe" found
  IfSilent 0 +2
  SetErrorLevel 2
  MessageBox MB_ICONSTOP "No OBS Studio in $INSTDIR (bin\64bit\obs64.exe is missing)." /SD IDOK
  Abort
found:
  SetOutPath "$INSTDIR\obs-plugins\64bit"
  File "/oname=tensimo.dll" "${DLL}"
  ; A data folder left by an earlier version goes first, so no stale file stays.
  RMDir /r "$INSTDIR\${PLUGIN_DATA}"
  SetOutPath "$INSTDIR\${PLUGIN_DATA}"
  File /r "${DATA}\*"
  WriteUninstaller "$INSTDIR\${PLUGIN_DATA}\uninstall.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Tensimo"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\bin\64bit\obs64.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${PLUGIN_DATA}\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${PLUGIN_DATA}\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

; The uninstaller lives in the plug-in's data folder: OBS's folder is three up.
Section "Uninstall"
  GetFullPathName $0 "$INSTDIR\..\..\.."
  Delete "$0\obs-plugins\64bit\tensimo.dll"
  RMDir /r "$0\${PLUGIN_DATA}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
