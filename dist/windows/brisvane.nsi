; The Windows installer, made by scripts/package-windows with
;   makensis -DVERSION=X.Y -DSTAGE=folder -DOUTFILE=setup.exe -DICON=favicon.ico
;            -DLICENSE=LICENSE.txt brisvane.nsi
; Installs into Program Files for every user; the Start-menu shortcut, of the
; user who installs, starts the program in %LOCALAPPDATA%\Brisvane, where it
; keeps file.json, userInfo.json and brisvane.log (as the Linux launcher does
; in ~/.local/share/Brisvane). The uninstaller leaves that folder alone.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include "MUI2.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Brisvane"

Name "Brisvane 课程助手"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Brisvane"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=2052 "ProductName" "Brisvane"
VIAddVersionKey /LANG=2052 "FileDescription" "Brisvane 课程助手安装程序"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "LegalCopyright" "© 2026 The Brisvane developers"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION StartProgram
; The MIT licence grants, asks nothing: the page shows it with a plain Next.
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!define MUI_LICENSEPAGE_TEXT_BOTTOM "$(LICENSE_BOTTOM)"
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_LANGUAGE "English"
LangString LICENSE_BOTTOM ${LANG_SIMPCHINESE} "Brisvane 依 MIT 许可证发布，可自由使用、复制、修改和分发。"
LangString LICENSE_BOTTOM ${LANG_ENGLISH} "Brisvane is free to use, copy, change and share under the MIT licence."

Function StartProgram
  SetOutPath "$LOCALAPPDATA\Brisvane"
  Exec '"$INSTDIR\brisvane.exe"'
FunctionEnd

Section
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File /r "${STAGE}/*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ; The working folder, made now so that the shortcut can start in it.
  CreateDirectory "$LOCALAPPDATA\Brisvane"
  SetOutPath "$LOCALAPPDATA\Brisvane"
  CreateShortCut "$SMPROGRAMS\Brisvane.lnk" "$INSTDIR\brisvane.exe" "" "$INSTDIR\brisvane.exe" 0
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Brisvane 课程助手"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\brisvane.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Brisvane"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Only what the installer put there: a folder chosen by hand may hold more.
Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\Brisvane.lnk"
  !include "${STAGE}/../uninstall-files.nsh"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
