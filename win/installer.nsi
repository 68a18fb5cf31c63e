; Pelqor's installer: the window and the renderer in one folder, their manuals, Start-menu entries
; (and a desktop shortcut if chosen), and an uninstaller that takes away everything the installer
; put there. makensis gets VERSION, STAGE and OUTFILE; STAGE holds the icon, the manuals
; (pelqor.txt, pelqor-render.txt), and the stripped executables of both builds, x86\ (32-bit)
; and x86_64\ (64-bit).
; The installer itself is a 32-bit program, so that it starts on every Windows: on 64-bit Windows
; it installs the 64-bit programs into the 64-bit Program Files (and writes to the 64-bit view of
; the registry), on 32-bit Windows the 32-bit ones.
Unicode true
Target x86-unicode
SetCompressor /SOLID lzma
Name "Pelqor"
Caption "Pelqor ${VERSION} Setup"
UninstallCaption "Pelqor ${VERSION} Uninstall"
OutFile "${OUTFILE}"
RequestExecutionLevel admin
ShowInstDetails nevershow
ShowUninstDetails nevershow
BrandingText "Pelqor ${VERSION}"

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WinMessages.nsh
!include x64.nsh
!include Sections.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Pelqor"
!define PUBLISHER "The Pelqor maintainers"
; The main window's class (win/main_window.cpp): a running Pelqor is found by it.
!define MAIN_CLASS "PelqorMain"
; The renderer at a command prompt in the user's own folder, the installation's folder first on
; the path for that prompt only (the system's PATH is not changed).
!define RENDER_PROMPT '/k set "PATH=$INSTDIR;%PATH%" & cd /d %USERPROFILE% & pelqor-render --help'

; The installer's own version information (its file's properties).
VIProductVersion "${VERSION}.0.0"
VIFileVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=1033 "ProductName" "Pelqor"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "Pelqor ${VERSION} Setup, a CW receiver simulator"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright 2026 ${PUBLISHER}"
VIAddVersionKey /LANG=1033 "OriginalFilename" "pelqor-${VERSION}-setup.exe"

!define MUI_ICON "${STAGE}\pelqor.ico"
!define MUI_UNICON "${STAGE}\pelqor.ico"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\pelqor.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Run Pelqor"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; A running Pelqor keeps its executable: it cannot be replaced or removed. Each running window is
; asked to close (as its Exit does), and its process given 10 s to end; one that stays means
; stopping, with nothing changed. Silently (/S), running windows are closed without asking.
!macro CLOSE_PELQOR un
Function ${un}ClosePelqor
  ${Do}
    FindWindow $0 "${MAIN_CLASS}"
    ${If} $0 = 0
      Return
    ${EndIf}
    MessageBox MB_OKCANCEL|MB_ICONEXCLAMATION \
      "Pelqor is running. Choose OK to close it (runs not saved are lost), or Cancel to stop here and leave Pelqor as it is." \
      /SD IDOK IDOK close
    Abort "Pelqor is still running: nothing was changed."
    close:
    ; The process, not only its window, must be gone before its file can go: held by a handle
    ; that may wait for it (SYNCHRONIZE) before the window is asked.
    System::Call 'user32::GetWindowThreadProcessId(p r0, *i 0 r1)'
    System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i r1) p .r2'
    SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=5000
    StrCpy $3 0
    ${If} $2 P<> 0
      System::Call 'kernel32::WaitForSingleObject(p r2, i 10000) i .r3'
      System::Call 'kernel32::CloseHandle(p r2)'
    ${EndIf}
    ${If} $3 <> 0
      Abort "Pelqor did not close: nothing was changed."
    ${EndIf}
  ${Loop}
FunctionEnd
!macroend
!insertmacro CLOSE_PELQOR ""
!insertmacro CLOSE_PELQOR "un."

; Removes one file, or says which one stays (in use by a Pelqor program still running, such as a
; render) and lets the user retry; given up, the uninstallation stops with its entry and
; uninstaller still there, so that it can be run again.
!macro REMOVE_FILE path
  ${Do}
    ClearErrors
    Delete "${path}"
    ${IfNot} ${Errors}
      ${Break}
    ${EndIf}
    ${IfNot} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${path} cannot be removed while it is in use. Close every Pelqor program (the window, pelqor-render) and choose Retry." /SD IDCANCEL IDRETRY`
      Abort "${path} is in use: Pelqor was not removed completely."
    ${EndIf}
  ${Loop}
!macroend

Section "Pelqor (the window, the renderer and their manuals)" SecPelqor
  SectionIn RO
  Call ClosePelqor
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File "${STAGE}\pelqor.txt"
  File "${STAGE}\pelqor-render.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ; An earlier version's single entry, now in the folder.
  Delete "$SMPROGRAMS\Pelqor.lnk"
  CreateDirectory "$SMPROGRAMS\Pelqor"
  CreateShortcut "$SMPROGRAMS\Pelqor\Pelqor.lnk" "$INSTDIR\pelqor.exe" "" "$INSTDIR\pelqor.exe" 0 \
    SW_SHOWNORMAL "" "Hear what a CW signal sounds like at a receiver"
  CreateShortcut "$SMPROGRAMS\Pelqor\Pelqor renderer (command prompt).lnk" "$SYSDIR\cmd.exe" \
    '${RENDER_PROMPT}' "$INSTDIR\pelqor-render.exe" 0 SW_SHOWNORMAL "" \
    "A command prompt where pelqor-render writes a receiver's sound as a WAV file"
  CreateShortcut "$SMPROGRAMS\Pelqor\Pelqor manual.lnk" "$INSTDIR\pelqor.txt"
  CreateShortcut "$SMPROGRAMS\Pelqor\pelqor-render manual.lnk" "$INSTDIR\pelqor-render.txt"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Pelqor"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "https://pelqor.example.org/"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\pelqor.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; The programs of one build each, hidden; .onInit keeps the one for this system, so that the space
; the pages say is needed is that build's.
Section "-64-bit programs" Sec64
  SetOutPath "$INSTDIR"
  File "${STAGE}\x86_64\pelqor.exe"
  File "${STAGE}\x86_64\pelqor-render.exe"
SectionEnd

Section "-32-bit programs" Sec32
  SetOutPath "$INSTDIR"
  File "${STAGE}\x86\pelqor.exe"
  File "${STAGE}\x86\pelqor-render.exe"
SectionEnd

Section /o "Desktop shortcut" SecDesktop
  SetShellVarContext all
  CreateShortcut "$DESKTOP\Pelqor.lnk" "$INSTDIR\pelqor.exe" "" "$INSTDIR\pelqor.exe" 0 \
    SW_SHOWNORMAL "" "Hear what a CW signal sounds like at a receiver"
SectionEnd

; The size that "Apps" shows, in KiB, of what is installed.
Section "-EstimatedSize"
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

; After the sections, whose names it uses.
Function .onInit
  ; /DESKTOP on the command line chooses the desktop shortcut (for a silent installation, /S).
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/DESKTOP" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecDesktop}
  ${EndIf}
  ${If} ${RunningX64}
    SetRegView 64
    !insertmacro UnselectSection ${Sec32}
  ${Else}
    !insertmacro UnselectSection ${Sec64}
  ${EndIf}
  ; /D= on the command line, else where an earlier installation is, else Program Files.
  ${If} $INSTDIR == ""
    ReadRegStr $INSTDIR HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${EndIf}
  ${If} $INSTDIR == ""
    ${If} ${RunningX64}
      StrCpy $INSTDIR "$PROGRAMFILES64\Pelqor"
    ${Else}
      StrCpy $INSTDIR "$PROGRAMFILES\Pelqor"
    ${EndIf}
  ${EndIf}
FunctionEnd

Function un.onInit
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
FunctionEnd

; Only what the installer put there: a file the user saved into the folder keeps it (and the
; folder) in place, rather than the whole folder going with whatever else is in it.
Section "Uninstall"
  Call un.ClosePelqor
  SetShellVarContext all
  !insertmacro REMOVE_FILE "$INSTDIR\pelqor.exe"
  !insertmacro REMOVE_FILE "$INSTDIR\pelqor-render.exe"
  !insertmacro REMOVE_FILE "$INSTDIR\pelqor.txt"
  !insertmacro REMOVE_FILE "$INSTDIR\pelqor-render.txt"
  Delete "$DESKTOP\Pelqor.lnk"
  Delete "$SMPROGRAMS\Pelqor\Pelqor.lnk"
  Delete "$SMPROGRAMS\Pelqor\Pelqor renderer (command prompt).lnk"
  Delete "$SMPROGRAMS\Pelqor\Pelqor manual.lnk"
  Delete "$SMPROGRAMS\Pelqor\pelqor-render manual.lnk"
  RMDir "$SMPROGRAMS\Pelqor"
  ; An installation made before the entries had their own folder.
  Delete "$SMPROGRAMS\Pelqor.lnk"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
SectionEnd
