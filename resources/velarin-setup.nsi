; The Windows installer of Velarin, made by build-windows.sh with Debian's NSIS:
;   makensis -DVERSION=1.0.0 -DSOURCE_ROOT=$PWD -DPROGRAMS=$PWD/dist/windows -DOUTFILE=... velarin-setup.nsi
; Files taken at build time are named with "/", as makensis on Linux reads them.
; A per-user install into the user's own programs folder: no administrator
; rights, a Start-menu entry, and an uninstaller listed under installed apps.
; "setup.exe /S" installs and "uninstall.exe /S" uninstalls without a question.

; A 64-bit installer for the 64-bit programs.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "StrFunc.nsh"
!include "WinMessages.nsh"
${StrStr}
${UnStrRep}

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Velarin"

Name "Velarin ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Velarin"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "Velarin ${VERSION}"

!define MUI_ICON "${SOURCE_ROOT}/resources/velarin.ico"
!define MUI_UNICON "${SOURCE_ROOT}/resources/velarin.ico"
!define MUI_FINISHPAGE_RUN "$INSTDIR\velarin.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start Velarin"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${SOURCE_ROOT}/LICENSE"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "Velarin"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "Velarin setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "Copyright (c) 2026 the Velarin authors, MIT License"

Section "Velarin"
    SetShellVarContext current
    SetOutPath "$INSTDIR"
    File "${PROGRAMS}/velarin.exe"
    File "${PROGRAMS}/velarin-cli.exe"
    File "${PROGRAMS}/README.txt"
    File "${PROGRAMS}/LICENSE.txt"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\Velarin.lnk" "$INSTDIR\velarin.exe" "" "$INSTDIR\velarin.exe" 0

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Velarin"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "The Velarin authors"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\velarin.exe,0"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

    ; velarin-cli on the user's search path, so that the commands Velarin
    ; prints for the user to run next run as printed in a new prompt.
    ReadRegStr $0 HKCU "Environment" "Path"
    ${StrStr} $1 ";$0;" ";$INSTDIR;"
    ${If} $1 == ""
        ${If} $0 == ""
            WriteRegExpandStr HKCU "Environment" "Path" "$INSTDIR"
        ${Else}
            WriteRegExpandStr HKCU "Environment" "Path" "$0;$INSTDIR"
        ${EndIf}
        SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
    ${EndIf}
SectionEnd

; Adds NAME to $0, the installed programs that are running, when it runs:
; Windows (and Wine) refuse to open a running program's file for writing.
; Opened to append, the file keeps its bytes; a missing one is passed over,
; as opening it would make it.
!macro NoteRunning NAME
    ${If} ${FileExists} "$INSTDIR\${NAME}"
        ClearErrors
        FileOpen $1 "$INSTDIR\${NAME}" a
        ${If} ${Errors}
            ${If} $0 == ""
                StrCpy $0 "${NAME}"
            ${Else}
                StrCpy $0 "$0 and ${NAME}"
            ${EndIf}
        ${Else}
            FileClose $1
        ${EndIf}
    ${EndIf}
!macroend

; Removes exactly what the install put in place, and the folder once empty:
; files the user saved there stay. A running program cannot be deleted, but
; the other one can, so both are looked at before anything goes: while
; either runs, the uninstall removes nothing, leaves Velarin listed, says so
; and ends with exit status 2. Only a caller that runs the uninstaller in
; place ("uninstall.exe /S _?=FOLDER") waits for it and sees that status:
; run without "_?=", uninstall.exe starts a copy of itself and ends at once,
; so that the copy can delete it.
Section "Uninstall"
    SetShellVarContext current
    StrCpy $0 ""
    !insertmacro NoteRunning "velarin.exe"
    !insertmacro NoteRunning "velarin-cli.exe"
    ${If} $0 != ""
        MessageBox MB_OK|MB_ICONEXCLAMATION \
            "Velarin is still running ($0), so nothing was removed. Close Velarin, then uninstall again." /SD IDOK
        SetErrorLevel 2
        Abort
    ${EndIf}
    Delete "$INSTDIR\velarin.exe"
    Delete "$INSTDIR\velarin-cli.exe"
    Delete "$SMPROGRAMS\Velarin.lnk"
    Delete "$INSTDIR\README.txt"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"

    ReadRegStr $0 HKCU "Environment" "Path"
    ${UnStrRep} $1 ";$0;" ";$INSTDIR;" ";"
    ${If} $1 != ";$0;"
        ; Without the separators added above, at either end.
        StrCpy $1 $1 "" 1
        StrCpy $1 $1 -1
        WriteRegExpandStr HKCU "Environment" "Path" $1
        SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
    ${EndIf}
SectionEnd
