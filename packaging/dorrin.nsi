; The Windows installer: a per-user install (no administrator prompt) of the staged program
; folder, a Start-menu shortcut and an entry under "Apps & features" from which it uninstalls.
; cmake/windows-setup.cmake runs makensis on it with these defines:
;   APP_ID      the uninstall entry's key name
;   VERSION     the program's version, "major.minor"
;   EXE         the program's file name inside the folder
;   ICON        the program's .ico
;   FILES       an include of the File commands that install the staged folder
;   UNFILES     an include of the Delete / RMDir commands that remove exactly those files
;   SIZE_KB     the installed size in KiB
;   OUTFILE     the setup program to write
;   HOMEPAGE    the project's home page (optional: the entry names none without it)
; and, to sign (see cmake/windows-sign.cmake), these:
;   SIGN_PE     scripts/sign-pe
;   SIGN_MODE   its mode, "sign" or "attach"
;   SIGN_UNINSTALLER, SIGN_SETUP  the detached signatures of the uninstaller and of the setup
;               program (written when signing, read when attaching)
; A 64-bit setup for the 64-bit program; Unicode, so that folder names may hold any character.
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "LogicLib.nsh"
!include "MUI2.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_ID}"
!define PUBLISHER "The dorrin developers"

Name "dorrin"
OutFile "${OUTFILE}"
!ifdef SIGN_MODE
  ; The uninstaller is signed before it goes into the setup program, which writes it as it is.
  !uninstfinalize '"sh" "${SIGN_PE}" ${SIGN_MODE} "%1" "${SIGN_UNINSTALLER}"' = 0
  !finalize '"sh" "${SIGN_PE}" ${SIGN_MODE} "%1" "${SIGN_SETUP}"' = 0
!endif
; %LOCALAPPDATA%\Programs is where per-user programs live; /D= on the command line overrides it,
; and a reinstall goes where the earlier install went.
InstallDir "$LOCALAPPDATA\Programs\dorrin"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "dorrin ${VERSION}"

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=0 "ProductName" "dorrin"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "dorrin setup"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; The first language is the one used where the system's is neither.
!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_LANGUAGE "English"

Section
  SetShellVarContext current
  ; An earlier install of this program is removed first, by its own uninstaller (run in place,
  ; so that it is waited for), so that no file of another version is left behind.
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} ${FileExists} "$0\uninstall.exe"
    ExecWait '"$0\uninstall.exe" /S _?=$0'
    Delete "$0\uninstall.exe"
    RMDir "$0"
  ${EndIf}

  !include "${FILES}"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortCut "$SMPROGRAMS\dorrin.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "dorrin"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
  !ifdef HOMEPAGE
    WriteRegStr HKCU "${UNINSTALL_KEY}" "URLInfoAbout" "${HOMEPAGE}"
  !endif
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Removes what the installer put there and nothing else: a file the user left in the folder
; stays, and so does the folder then.
Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\dorrin.lnk"
  !include "${UNFILES}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
