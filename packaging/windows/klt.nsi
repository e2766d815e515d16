; The Windows installer of KLT, built by scripts/package-windows with makensis:
;   makensis /INPUTCHARSET UTF8 /DVERSION=3.0 /DVERSION_QUAD=3.0.0.0 /DSTAGE=<folder of the
;            files> /DOUTFILE=<setup.exe> [/DWITH_APP] klt.nsi
; A per-user install: everything under %LOCALAPPDATA%\Programs\KLT and HKCU, so no
; administrator rights are needed. /S installs and uninstalls silently.

Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma
ManifestDPIAware true

!include MUI2.nsh
!include FileFunc.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KLT"
; The key the app reads: it registers its shell keys itself only when it runs from InstallDir.
!define APP_KEY "Software\KLT"
!define PROGID "KLT.Document"

Name "KLT ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\KLT"
BrandingText "KLT ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=0 "ProductName" "KLT"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "KLT ${VERSION} Setup"
VIAddVersionKey /LANG=0 "CompanyName" "The KLT Project"
VIAddVersionKey /LANG=0 "LegalCopyright" "Copyright (c) 2026 The KLT Project (MIT License)"

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_INSTFILES
!ifdef WITH_APP
!define MUI_FINISHPAGE_RUN "$INSTDIR\klt.exe"
!endif
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Japanese"

; Every file any version has installed: removed before an install (so a newer version
; replaces an older one) and by the uninstaller. The user's histories and the recovery
; folder (%LOCALAPPDATA%\KLT) are never touched.
!macro KLT_REMOVE_PROGRAM_FILES
    Delete "$INSTDIR\klt.exe"
    Delete "$INSTDIR\klt-decode.exe"
    Delete "$INSTDIR\klt-capture.exe"
    Delete "$INSTDIR\README.txt"
    Delete "$INSTDIR\LICENSE.txt"
!macroend

; A running program (the app, or a klt-capture.exe left watching a port) cannot be replaced
; or deleted, nor opened for writing: ask the user to end it, and stop (exit code 2 with /S)
; before anything is changed rather than leave a half-replaced or half-removed installation.
!macro KLT_FAIL_IF_IN_USE FILE
    IfFileExists "${FILE}" 0 +5
    ClearErrors
    FileOpen $0 "${FILE}" a
    IfErrors running
    FileClose $0
!macroend
!macro KLT_CHECK_PROGRAMS_FUNCTION PREFIX
Function ${PREFIX}CheckProgramsNotRunning
retry:
    !insertmacro KLT_FAIL_IF_IN_USE "$INSTDIR\klt.exe"
    !insertmacro KLT_FAIL_IF_IN_USE "$INSTDIR\klt-capture.exe"
    !insertmacro KLT_FAIL_IF_IN_USE "$INSTDIR\klt-decode.exe"
    Return
running:
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
        "KLT のプログラムが実行中です。終了してから［再試行］を押してください。" /SD IDCANCEL IDRETRY retry
    Abort
FunctionEnd
!macroend
!insertmacro KLT_CHECK_PROGRAMS_FUNCTION ""
!insertmacro KLT_CHECK_PROGRAMS_FUNCTION "un."

Function .onInit
    SetShellVarContext current
FunctionEnd

Function un.onInit
    SetShellVarContext current
FunctionEnd

Section "KLT"
    SetOutPath "$INSTDIR"
    Call CheckProgramsNotRunning
    !insertmacro KLT_REMOVE_PROGRAM_FILES
!ifdef WITH_APP
    File "${STAGE}\klt.exe"
!endif
    File "${STAGE}\klt-decode.exe"
    File "${STAGE}\klt-capture.exe"
    File "${STAGE}\README.txt"
    File "${STAGE}\LICENSE.txt"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    WriteRegStr HKCU "${APP_KEY}" "InstallDir" "$INSTDIR"

!ifdef WITH_APP
    CreateShortcut "$SMPROGRAMS\KLT.lnk" "$INSTDIR\klt.exe" "" "$INSTDIR\klt.exe" 0

    ; The same keys the app writes when it runs from InstallDir. Only an "Open with" entry
    ; for .txt: the .txt default stays the user's choice.
    WriteRegStr HKCU "Software\Classes\${PROGID}" "" "${PROGID}"
    WriteRegStr HKCU "Software\Classes\${PROGID}\DefaultIcon" "" "$INSTDIR\klt.exe,0"
    WriteRegStr HKCU "Software\Classes\${PROGID}\shell\open\command" "" '"$INSTDIR\klt.exe" "%1"'
    WriteRegStr HKCU "Software\Classes\.txt\OpenWithProgids" "${PROGID}" ""
    !define DISPLAY_ICON "$INSTDIR\klt.exe,0"
!else
    !define DISPLAY_ICON "$INSTDIR\uninstall.exe,0"
!endif

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "KLT"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "The KLT Project"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "${DISPLAY_ICON}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

    ; SHCNE_ASSOCCHANGED: Explorer rereads the "Open with" entries.
    System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

Section "Uninstall"
    Call un.CheckProgramsNotRunning
    Delete "$SMPROGRAMS\KLT.lnk"

    DeleteRegKey HKCU "Software\Classes\${PROGID}"
    DeleteRegValue HKCU "Software\Classes\.txt\OpenWithProgids" "${PROGID}"
    ; Only when nothing else is left in them: other programs' entries and the user's choice
    ; for .txt stay.
    DeleteRegKey /ifempty /ifnovalues HKCU "Software\Classes\.txt\OpenWithProgids"
    DeleteRegKey /ifempty /ifnovalues HKCU "Software\Classes\.txt"
    DeleteRegKey HKCU "${APP_KEY}"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'

    !insertmacro KLT_REMOVE_PROGRAM_FILES
    Delete "$INSTDIR\uninstall.exe"
    ; Last, and only when empty: a check that waits for the uninstaller (which returns at
    ; once and finishes in a copy of itself) can wait for the folder to go.
    RMDir "$INSTDIR"
SectionEnd
