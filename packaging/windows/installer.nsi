; The Windows installer of Kestrand2File, built on Linux by scripts/package-windows.sh:
;   makensis -DVERSION=0.4 -DVERSION4=0.4.0.0 -DSTAGE=folder -DOUTFILE=setup.exe installer.nsi
; Per user by default (no administrator rights: %LOCALAPPDATA%\Programs, HKCU); /AllUsers
; installs for everyone from an elevated prompt (Program Files, HKLM). .pxt opens with the
; window; .pos, which belongs to WinHex, is only offered under "Open with" unless the
; user chooses it as the default (/PosDefault when silent). The uninstaller removes what
; this installer added and gives back the associations it took.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true
RequestExecutionLevel user

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define PRODUCT "Kestrand2File"
!define PROGIDPOS "Kestrand2File.pos"
!define PROGIDPXT "Kestrand2File.pxt"
!define OWNKEY "Software\Kestrand2File"
!define UNINSTKEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kestrand2File"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION4}"
VIFileVersion "${VERSION4}"
VIAddVersionKey /LANG=2052 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=2052 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "FileDescription" "${PRODUCT} 安装程序"
VIAddVersionKey /LANG=2052 "LegalCopyright" "Copyright © 2026 Kestrand2File 的作者，MIT 许可证"

!define MUI_ICON "${STAGE}\kestrand2file.ico"
!define MUI_UNICON "${STAGE}\kestrand2file.ico"
!define MUI_FINISHPAGE_RUN "$INSTDIR\kestrand2file.exe"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${STAGE}\license-page.txt"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

Var AllUsers

; Tells the shell that file associations changed, so Explorer shows the new ones.
!macro AssociationsChanged
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
!macroend

; Makes the ProgID the default of the extension, keeping the default it replaces to give
; back at uninstall.
!macro TakeDefault EXT PROGID
  ReadRegStr $0 SHCTX "Software\Classes\${EXT}" ""
  ${If} $0 != "${PROGID}"
    WriteRegStr SHCTX "${OWNKEY}" "Previous${EXT}" "$0"
    WriteRegStr SHCTX "Software\Classes\${EXT}" "" "${PROGID}"
  ${EndIf}
!macroend

; Gives back the extension's default if it is still ours, and removes what was added.
!macro GiveBackDefault EXT PROGID
  ReadRegStr $0 SHCTX "Software\Classes\${EXT}" ""
  ${If} $0 == "${PROGID}"
    ClearErrors
    ReadRegStr $1 SHCTX "${OWNKEY}" "Previous${EXT}"
    ${If} $1 == ""
      DeleteRegValue SHCTX "Software\Classes\${EXT}" ""
    ${Else}
      WriteRegStr SHCTX "Software\Classes\${EXT}" "" "$1"
    ${EndIf}
  ${EndIf}
  DeleteRegValue SHCTX "Software\Classes\${EXT}\OpenWithProgids" "${PROGID}"
  DeleteRegKey /ifempty SHCTX "Software\Classes\${EXT}\OpenWithProgids"
  DeleteRegKey /ifempty SHCTX "Software\Classes\${EXT}"
!macroend

!macro ProgId PROGID DESCRIPTION
  WriteRegStr SHCTX "Software\Classes\${PROGID}" "" "${DESCRIPTION}"
  WriteRegStr SHCTX "Software\Classes\${PROGID}\DefaultIcon" "" '"$INSTDIR\kestrand2file.exe",0'
  WriteRegStr SHCTX "Software\Classes\${PROGID}\shell\open\command" "" '"$INSTDIR\kestrand2file.exe" "%1"'
!macroend


Section "!Kestrand2File" SecProgram
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "${STAGE}\kestrand2file.exe"
  File "${STAGE}\kestrand2file.com"
  File "${STAGE}\使用说明.txt"
  File "${STAGE}\LICENSE.txt"
  File "${STAGE}\third-party-licenses.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\kestrand2file.exe" "" "$INSTDIR\kestrand2file.exe" 0

  WriteRegStr SHCTX "${OWNKEY}" "InstallDir" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTKEY}" "DisplayName" "${PRODUCT} ${VERSION}"
  WriteRegStr SHCTX "${UNINSTKEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTKEY}" "Publisher" "Kestrand2File 的作者"
  WriteRegStr SHCTX "${UNINSTKEY}" "DisplayIcon" '"$INSTDIR\kestrand2file.exe",0'
  WriteRegStr SHCTX "${UNINSTKEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTKEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr SHCTX "${UNINSTKEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD SHCTX "${UNINSTKEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTKEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD SHCTX "${UNINSTKEY}" "EstimatedSize" $0
SectionEnd

Section "关联 .pxt 文件（命中列表）" SecPxt
  !insertmacro ProgId "${PROGIDPXT}" "Kestrand2File 命中列表"
  WriteRegStr SHCTX "Software\Classes\.pxt\OpenWithProgids" "${PROGIDPXT}" ""
  !insertmacro TakeDefault ".pxt" "${PROGIDPXT}"
  WriteRegStr SHCTX "Software\Classes\Applications\kestrand2file.exe\shell\open\command" "" '"$INSTDIR\kestrand2file.exe" "%1"'
  WriteRegStr SHCTX "Software\Classes\Applications\kestrand2file.exe\SupportedTypes" ".pos" ""
  WriteRegStr SHCTX "Software\Classes\Applications\kestrand2file.exe\SupportedTypes" ".pxt" ""
  ; .pos stays WinHex's: offered under "Open with" only.
  !insertmacro ProgId "${PROGIDPOS}" "WinHex 位置文件"
  WriteRegStr SHCTX "Software\Classes\.pos\OpenWithProgids" "${PROGIDPOS}" ""
  !insertmacro AssociationsChanged
SectionEnd

Section /o "默认用本程序打开 .pos 文件（替代 WinHex）" SecPosDefault
  !insertmacro TakeDefault ".pos" "${PROGIDPOS}"
  !insertmacro AssociationsChanged
SectionEnd

Function .onInit
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/AllUsers" $R1
  ${IfNot} ${Errors}
    UserInfo::GetAccountType
    Pop $R2
    ${If} $R2 != "Admin"
      MessageBox MB_ICONSTOP "为所有用户安装需要以管理员身份运行安装程序。" /SD IDOK
      Abort
    ${EndIf}
    StrCpy $AllUsers 1
    SetShellVarContext all
    StrCpy $INSTDIR "$PROGRAMFILES64\${PRODUCT}"
  ${Else}
    StrCpy $AllUsers 0
    SetShellVarContext current
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/PosDefault" $R1
  ${IfNot} ${Errors}
    SectionSetFlags ${SecPosDefault} ${SF_SELECTED}
  ${EndIf}
FunctionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} "窗口程序 kestrand2file.exe、命令行程序 kestrand2file.com 和使用说明"
  !insertmacro MUI_DESCRIPTION_TEXT ${SecPxt} "双击 .pxt 文件用本程序打开；.pos 文件的“打开方式”中加入本程序"
  !insertmacro MUI_DESCRIPTION_TEXT ${SecPosDefault} ".pos 文件通常属于 WinHex；选中后双击 .pos 文件用本程序打开，卸载时还给原来的程序"
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function un.onInit
  ; Installed for all users when the machine's keys name this folder.
  ReadRegStr $R0 HKLM "${OWNKEY}" "InstallDir"
  ${If} $R0 == $INSTDIR
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
FunctionEnd

Section "Uninstall"
  Delete "$INSTDIR\kestrand2file.exe"
  Delete "$INSTDIR\kestrand2file.com"
  Delete "$INSTDIR\使用说明.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\third-party-licenses.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"

  !insertmacro GiveBackDefault ".pxt" "${PROGIDPXT}"
  !insertmacro GiveBackDefault ".pos" "${PROGIDPOS}"
  DeleteRegKey SHCTX "Software\Classes\${PROGIDPXT}"
  DeleteRegKey SHCTX "Software\Classes\${PROGIDPOS}"
  DeleteRegKey SHCTX "Software\Classes\Applications\kestrand2file.exe"
  DeleteRegKey /ifempty SHCTX "Software\Classes\Applications"
  DeleteRegKey SHCTX "${OWNKEY}"
  DeleteRegKey SHCTX "${UNINSTKEY}"
  !insertmacro AssociationsChanged
SectionEnd
