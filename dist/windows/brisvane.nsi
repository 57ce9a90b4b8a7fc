; The Windows installer, made by scripts/package-windows with
;   makensis -DVERSION=X.Y -DSTAGE=folder -DOUTFILE=setup.exe -DICON=favicon.ico
;            -DLICENSE=LICENSE.txt brisvane.nsi
; Installs for the user who runs it, with no administrator, into
; %LOCALAPPDATA%\Programs\Brisvane; or, chosen on its page or with /AllUsers,
; into Program Files for every user (/CurrentUser picks the first silently).
; The Start-menu shortcut starts the program in %LOCALAPPDATA%\Brisvane of
; whoever starts it, where it keeps file.json, userInfo.json and brisvane.log
; (as the Linux launcher does in ~/.local/share/Brisvane). Neither the
; installer nor the uninstaller touches that folder's files.
; With the program running nothing is replaced or removed: the user is asked
; to close it, and a silent run stops with exit status 2.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true
; A file that cannot be written stops the install (Retry or Cancel, Cancel
; when silent) rather than leave an old one behind a success.
AllowSkipFiles off
SetOverwrite on

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Brisvane"
; Makes each user's working folder at their next logon after a per-machine install.
!define ACTIVE_SETUP_KEY "Software\Microsoft\Active Setup\Installed Components\Brisvane"
!define SHORTCUT "Brisvane 课程助手.lnk"
!define WORK "%LOCALAPPDATA%\Brisvane"

!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_INSTALLMODE_DEFAULT_CURRENTUSER
; An earlier per-machine install is upgraded in place, under the same key.
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallLocation"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
!define MULTIUSER_INSTALLMODE_INSTDIR "Brisvane"
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INIT_TEXT_ALLUSERSNOTPOSSIBLE "$(ALLUSERS_NOT_POSSIBLE)"
; Refused /AllUsers is a failure, for a silent run too.
!define MULTIUSER_INIT_FUNCTIONQUIT QuitRefused
!define MULTIUSER_INIT_un.FUNCTIONQUIT un.QuitRefused
!include "MultiUser.nsh"
!include "MUI2.nsh"
!include "LogicLib.nsh"

Name "Brisvane 课程助手"
OutFile "${OUTFILE}"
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
; The finish page's second box, unticked: a desktop shortcut.
!define MUI_FINISHPAGE_SHOWREADME
!define MUI_FINISHPAGE_SHOWREADME_TEXT "$(DESKTOP_SHORTCUT)"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!define MUI_FINISHPAGE_SHOWREADME_FUNCTION DesktopShortcut
; The MIT licence grants, asks nothing: the page shows it with a plain Next.
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!define MUI_LICENSEPAGE_TEXT_BOTTOM "$(LICENSE_BOTTOM)"
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_LANGUAGE "English"
LangString LICENSE_BOTTOM ${LANG_SIMPCHINESE} "Brisvane 依 MIT 许可证发布，可自由使用、复制、修改和分发。"
LangString LICENSE_BOTTOM ${LANG_ENGLISH} "Brisvane is free to use, copy, change and share under the MIT licence."
LangString DESKTOP_SHORTCUT ${LANG_SIMPCHINESE} "在桌面上创建快捷方式"
LangString DESKTOP_SHORTCUT ${LANG_ENGLISH} "Create a desktop shortcut"
LangString ALLUSERS_NOT_POSSIBLE ${LANG_SIMPCHINESE} "只有管理员才能为本机所有用户安装或卸载 $(^Name)。"
LangString ALLUSERS_NOT_POSSIBLE ${LANG_ENGLISH} "Only an administrator can install or uninstall $(^Name) for every user of this computer."
LangString RUNNING ${LANG_SIMPCHINESE} "Brisvane 课程助手正在运行。请先关闭它（进度已记在 file.json 中），再点击“重试”；点击“取消”则不做任何更改。"
LangString RUNNING ${LANG_ENGLISH} "Brisvane is running. Close it first (its progress is kept in file.json), then choose Retry; Cancel changes nothing."
LangString RUNNING_STOPPED ${LANG_SIMPCHINESE} "Brisvane 课程助手正在运行，未做任何更改。"
LangString RUNNING_STOPPED ${LANG_ENGLISH} "Brisvane is running: nothing was changed."
LangString WRITE_FAILED ${LANG_SIMPCHINESE} "有文件未能写入，安装未完成。"
LangString WRITE_FAILED ${LANG_ENGLISH} "A file could not be written: the install is not complete."
LangString REMOVE_FAILED ${LANG_SIMPCHINESE} "有文件未能删除，卸载未完成。"
LangString REMOVE_FAILED ${LANG_ENGLISH} "A file could not be removed: the uninstall is not complete."
; NSIS's own box when a file cannot be written, in Windows' Chinese button names.
LangString ^FileError_NoIgnore ${LANG_SIMPCHINESE} "无法写入文件：$\r$\n$\t$\"$0$\"$\r$\n请关闭正在使用它的程序（例如 Brisvane 课程助手），然后点击“重试”；点击“取消”停止安装。"

; Whether the program in $INSTDIR is running: Windows lets nobody write an
; executable that is running. Asks to close it; stops when cancelled or silent.
!macro CHECK_NOT_RUNNING UN
Function ${UN}CheckNotRunning
  ${Do}
    ${IfNot} ${FileExists} "$INSTDIR\brisvane.exe"
      Return
    ${EndIf}
    ClearErrors
    FileOpen $0 "$INSTDIR\brisvane.exe" a
    ${IfNot} ${Errors}
      FileClose $0
      Return
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(RUNNING)" /SD IDCANCEL IDRETRY retry
    DetailPrint "$(RUNNING_STOPPED)"
    SetErrorLevel 2
    Abort "$(RUNNING_STOPPED)"
  retry:
  ${Loop}
FunctionEnd
!macroend
!insertmacro CHECK_NOT_RUNNING ""
!insertmacro CHECK_NOT_RUNNING "un."

Function QuitRefused
  SetErrorLevel 2
  Quit
FunctionEnd

Function un.QuitRefused
  SetErrorLevel 2
  Quit
FunctionEnd

Function .onInit
  !insertmacro MULTIUSER_INIT
FunctionEnd

; Started by the shell, not by this installer: an elevated installer would
; start it as the administrator, in the administrator's folder.
Function StartProgram
  ${If} $MultiUser.Privileges == "Admin"
    Exec '"$WINDIR\explorer.exe" "$SMPROGRAMS\${SHORTCUT}"'
  ${Else}
    SetOutPath "$LOCALAPPDATA\Brisvane"
    Exec '"$INSTDIR\brisvane.exe"'
  ${EndIf}
FunctionEnd

Function DesktopShortcut
  StrCpy $OUTDIR "${WORK}"
  CreateShortCut "$DESKTOP\${SHORTCUT}" "$INSTDIR\brisvane.exe" "" "$INSTDIR\brisvane.exe" 0
FunctionEnd

Section
  Call CheckNotRunning
  ClearErrors
  SetOutPath "$INSTDIR"
  File /r "${STAGE}/*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ; The installing user's working folder, made now so that the shortcut can start in it.
  SetShellVarContext current
  CreateDirectory "$LOCALAPPDATA\Brisvane"
  ; The earlier installer's shortcut, named otherwise.
  Delete "$SMPROGRAMS\Brisvane.lnk"
  ${If} $MultiUser.InstallMode == "AllUsers"
    SetShellVarContext all
    WriteRegStr HKLM "${ACTIVE_SETUP_KEY}" "" "Brisvane 课程助手"
    WriteRegStr HKLM "${ACTIVE_SETUP_KEY}" "Version" "1"
    WriteRegExpandStr HKLM "${ACTIVE_SETUP_KEY}" "StubPath" '"%SystemRoot%\System32\cmd.exe" /q /c md "${WORK}"'
  ${EndIf}
  ; Expanded by the shell for whoever starts it, never the installer's user.
  StrCpy $OUTDIR "${WORK}"
  CreateShortCut "$SMPROGRAMS\${SHORTCUT}" "$INSTDIR\brisvane.exe" "" "$INSTDIR\brisvane.exe" 0
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "Brisvane 课程助手"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\brisvane.exe"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "Brisvane"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ${If} ${Errors}
    SetErrorLevel 2
    Abort "$(WRITE_FAILED)"
  ${EndIf}
SectionEnd

Function un.onInit
  !insertmacro MULTIUSER_UNINIT
FunctionEnd

; Only what the installer put there: a folder chosen by hand may hold more.
Section "Uninstall"
  Call un.CheckNotRunning
  ClearErrors
  !include "${STAGE}/../uninstall-files.nsh"
  ${If} ${Errors}
    SetErrorLevel 2
    Abort "$(REMOVE_FAILED)"
  ${EndIf}
  Delete "$SMPROGRAMS\${SHORTCUT}"
  Delete "$DESKTOP\${SHORTCUT}"
  ${If} $MultiUser.InstallMode == "AllUsers"
    DeleteRegKey HKLM "${ACTIVE_SETUP_KEY}"
  ${EndIf}
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  Delete "$INSTDIR\uninstall.exe"
  !include "${STAGE}/../uninstall-dirs.nsh"
  RMDir "$INSTDIR"
SectionEnd
