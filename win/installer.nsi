; Pelqor's installer: the window and the renderer in one folder, a Start-menu entry, and an
; uninstaller that takes away everything the installer put there. makensis gets
; VERSION, STAGE (the folder with the stripped executables and the icon) and OUTFILE.
; A 64-bit installer, like the programs: it runs wherever they do.
Target amd64-unicode
SetCompressor /SOLID lzma
Name "Pelqor ${VERSION}"
OutFile "${OUTFILE}"
Icon "${STAGE}\pelqor.ico"
UninstallIcon "${STAGE}\pelqor.ico"
InstallDir "$PROGRAMFILES64\Pelqor"
RequestExecutionLevel admin
ShowInstDetails nevershow
ShowUninstDetails nevershow

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Pelqor"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Pelqor"
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File "${STAGE}\pelqor.exe"
  File "${STAGE}\pelqor-render.exe"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Pelqor.lnk" "$INSTDIR\pelqor.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Pelqor"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\pelqor.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\Pelqor.lnk"
  Delete "$INSTDIR\pelqor.exe"
  Delete "$INSTDIR\pelqor-render.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
