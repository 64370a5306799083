; Tarivo's Windows setup program: shows the license, asks whether to install for all users (into
; Program Files, as an administrator) or just for the user (into the user's own programs folder,
; %LOCALAPPDATA%\Programs, with no administrator needed), installs the program there, and adds a
; Start-menu shortcut and an uninstaller registered under Apps (Add/Remove Programs) for those
; users. /S installs without asking, for all users when the user is an administrator and just for
; the user otherwise; /AllUsers and /CurrentUser choose. The uninstaller's /S removes without
; asking. A user without administrator rights is not asked for them: the choice of all users is
; then not offered.
; scripts/windows/package.sh runs it as
;   makensis /DVERSION=0.1 /DSTAGING=<folder> /DFILES=<files.nsh> /DOUTFILE=<setup.exe> tarivo.nsi
; where STAGING holds the files to install and FILES defines the macros TARIVO_INSTALL_FILES and
; TARIVO_UNINSTALL_FILES, which install and remove that folder's files one by one, so that the
; uninstaller removes only what the setup program put there.

!ifndef VERSION | STAGING | FILES | OUTFILE
  !error "Define VERSION, STAGING, FILES and OUTFILE (see scripts/windows/package.sh)"
!endif

; A 64-bit setup program: it installs a 64-bit program, and sees the 64-bit Program Files and
; registry without redirection.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true

!include MUI2.nsh
!include FileFunc.nsh
!include "${FILES}"

!define PRODUCT "Tarivo"
!define PUBLISHER "The Tarivo developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarivo"
!define SHORTCUT "$SMPROGRAMS\Tarivo.lnk"
!define KEPT_FILES_TEXT "Tarivo was removed. The folder $INSTDIR still holds files that its setup program did not install, such as exported lists; they were left as they are."

Name "${PRODUCT}"
OutFile "${OUTFILE}"
BrandingText "Tarivo ${VERSION}"

; Both kinds of install: an administrator is asked for elevation at the start and may still install
; just for their own account; a user without the rights is asked nothing. A second run offers the kind and the folder
; of the first.
!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR "Tarivo"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallLocation"
!include MultiUser.nsh

; The file version wants four numbers: 0.1 becomes 0.1.0.0.
!searchparse "${VERSION}.0.0.0" "" VERSION_1 "." VERSION_2 "." VERSION_3 "."
VIProductVersion "${VERSION_1}.${VERSION_2}.${VERSION_3}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "Tarivo ${VERSION} setup"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
!searchparse /file "${STAGING}\LICENSE" "Copyright (c) " COPYRIGHT
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (c) ${COPYRIGHT}"

!define MUI_ICON "${__FILEDIR__}\tarivo.ico"
!define MUI_UNICON "${__FILEDIR__}\tarivo.ico"
!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_LICENSE "${STAGING}\LICENSE"
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The shortcut, the uninstall entry (HKLM or HKCU, as SHCTX follows the kind of install) and the
; Start menu are those of the users the program is installed for.
Function .onInit
  !insertmacro MULTIUSER_INIT
FunctionEnd

; The uninstaller is started with the kind of install it removes (/AllUsers or /CurrentUser).
Function un.onInit
  !insertmacro MULTIUSER_UNINIT
FunctionEnd

Section "Tarivo"
  !insertmacro TARIVO_INSTALL_FILES
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ; The program starts in the user's own folder, where a bare name given to a file dialog lands,
  ; not in its install folder, which a standard user may not write. Windows expands the variable
  ; for whoever starts it.
  StrCpy $OUTDIR "%USERPROFILE%"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\tarivo.exe" "" "$INSTDIR\tarivo.exe" 0
  SetOutPath "$INSTDIR"

  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tarivo.exe,0"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" \
    '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" \
    '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ; In KiB, as Apps shows it.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  Delete "${SHORTCUT}"
  !insertmacro TARIVO_UNINSTALL_FILES
  Delete "$INSTDIR\uninstall.exe"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  ; Empty by now unless someone put files of their own there, which stay, and the user is told
  ; (in the details, and in a box unless the removal is silent). Last, so that a script can wait
  ; for the folder to go.
  ClearErrors
  RMDir "$INSTDIR"
  ${If} ${FileExists} "$INSTDIR\*.*"
    DetailPrint "Kept $INSTDIR: it holds files that the setup program did not install."
    MessageBox MB_OK|MB_ICONINFORMATION "${KEPT_FILES_TEXT}" /SD IDOK
  ${EndIf}
SectionEnd
