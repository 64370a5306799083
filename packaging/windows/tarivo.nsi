; Tarivo's Windows setup program: shows the license, installs the program into Program Files, adds
; a Start-menu shortcut and an uninstaller registered under Apps (Add/Remove Programs). /S installs
; without asking, and the uninstaller's /S removes without asking.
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

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Tarivo"
; A second run offers the folder of the first.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
BrandingText "Tarivo ${VERSION}"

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
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Shortcut and uninstaller entry for every user of the machine, as the program is.
Function .onInit
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetShellVarContext all
FunctionEnd

Section "Tarivo"
  !insertmacro TARIVO_INSTALL_FILES
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\tarivo.exe" "" "$INSTDIR\tarivo.exe" 0

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tarivo.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ; In KiB, as Apps shows it.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  Delete "${SHORTCUT}"
  !insertmacro TARIVO_UNINSTALL_FILES
  Delete "$INSTDIR\uninstall.exe"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ; Empty by now unless someone put files of their own there, which stay. Last, so that a script
  ; can wait for the folder to go.
  RMDir "$INSTDIR"
SectionEnd
