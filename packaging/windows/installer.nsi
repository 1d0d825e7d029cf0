; The Luminaural installer for Windows. It finds Winamp's folder, puts the
; DSP plug-in into its Plugins folder under the name Winamp lists, and
; registers an uninstaller for the current user. No administrator rights are
; asked for unless the chosen folder needs them.
;
; The build passes VERSION (0.92), VERSION4 (0.92.0.0), PLUGIN_DLL (the built
; library) and OUTFILE (the installer to write) with makensis -D.
;
; Each installable part is a Section of its own, and the Uninstall section
; deletes what every one of them may have put down: more parts (other plug-in
; formats, going into their own folders) are added the same way.

Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define PLUGIN_FILE "dsp_riv_uvariruzed.dll"
!define UNINSTALLER "uninstall_luminaural.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Luminaural"
; Winamp's installer records its folder as this key's default value, for the
; user who installed it.
!define PLAYER_KEY "Software\Winamp"
; The class of Winamp's main window: while it exists the plug-in may be loaded.
!define PLAYER_WINDOW_CLASS "Winamp v1.x"

Name "Luminaural ${VERSION}"
Caption "Luminaural ${VERSION} Setup"
OutFile "${OUTFILE}"
BrandingText "Luminaural ${VERSION}"
; No InstallDir: $INSTDIR is empty in .onInit unless /D= gave it.
ShowInstDetails show
ShowUninstDetails show

VIProductVersion ${VERSION4}
VIFileVersion ${VERSION4}
VIAddVersionKey /LANG=1033 "ProductName" "Luminaural"
VIAddVersionKey /LANG=1033 "FileDescription" "Luminaural Plugin installer"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "CompanyName" "Luminaural developers"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (C) Luminaural developers"

!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TEXT "This installs Luminaural ${VERSION}, a DSP plug-in for Winamp that brightens \
  music, into Winamp's Plugins folder.$\r$\n$\r$\nPlease close Winamp before you continue."
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!define MUI_PAGE_HEADER_TEXT "Choose Winamp's Folder"
!define MUI_PAGE_HEADER_SUBTEXT "Choose the Winamp installation to add Luminaural ${VERSION} to."
!define MUI_DIRECTORYPAGE_TEXT_TOP "Setup puts the plug-in into the Plugins folder of the Winamp installation \
  below. To use another one, choose the folder that holds winamp.exe."
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "Winamp folder"
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE CheckFolderWritable
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "Luminaural is installed"
!define MUI_FINISHPAGE_TEXT "Start Winamp, open Options > Preferences > Plug-ins > DSP/Effect and select \
  $\"Luminaural Plugin v${VERSION}$\".$\r$\n$\r$\nTo remove it, use Apps > Installed apps (Add or Remove \
  Programs) in Windows' settings."
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; Waits while Winamp runs, since it holds the plug-in open; a silent run
; gives up at once. $0 is the caller's message.
!macro WaitForPlayer un
  Function ${un}WaitForPlayer
    ${Do}
      FindWindow $1 "${PLAYER_WINDOW_CLASS}"
      ${If} $1 == 0
        Return
      ${EndIf}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$0" /SD IDCANCEL IDRETRY retry
      SetErrorLevel 3
      Quit
    retry:
    ${Loop}
  FunctionEnd
!macroend
!insertmacro WaitForPlayer ""
!insertmacro WaitForPlayer "un."

Function .onInit
  ${If} $INSTDIR == ""
    ReadRegStr $0 HKCU "${PLAYER_KEY}" ""
    ${If} $0 != ""
    ${AndIf} ${FileExists} "$0\winamp.exe"
      StrCpy $INSTDIR $0
    ${ElseIf} ${FileExists} "$PROGRAMFILES32\Winamp\winamp.exe"
      StrCpy $INSTDIR "$PROGRAMFILES32\Winamp"
    ${EndIf}
  ${EndIf}
  ; A silent install has nobody to ask: the folder must be Winamp's and
  ; writable as it is.
  ${If} ${Silent}
    ${IfNot} ${FileExists} "$INSTDIR\winamp.exe"
      SetErrorLevel 2
      Quit
    ${EndIf}
    Call FolderWritable
    ${If} $0 != 1
      SetErrorLevel 5
      Quit
    ${EndIf}
  ${EndIf}
FunctionEnd

; The directory page accepts only a folder holding winamp.exe.
Function .onVerifyInstDir
  ${IfNot} ${FileExists} "$INSTDIR\winamp.exe"
    Abort
  ${EndIf}
FunctionEnd

; $0 = 1 when files can be created where the plug-in goes.
Function FolderWritable
  StrCpy $1 "$INSTDIR\Plugins"
  ${IfNot} ${FileExists} "$1\*.*"
    StrCpy $1 $INSTDIR
  ${EndIf}
  ClearErrors
  FileOpen $0 "$1\luminaural-setup.tmp" w
  ${If} ${Errors}
    StrCpy $0 0
  ${Else}
    FileClose $0
    Delete "$1\luminaural-setup.tmp"
    StrCpy $0 1
  ${EndIf}
FunctionEnd

; Leaving the directory page: a folder the user may not write to (Winamp in
; Program Files) needs administrator rights, asked for only then, by starting
; this installer again elevated for the same folder.
Function CheckFolderWritable
  Call FolderWritable
  ${If} $0 == 1
    Return
  ${EndIf}
  UserInfo::GetAccountType
  Pop $1
  ${If} $1 == "Admin"
    MessageBox MB_OK|MB_ICONSTOP "Setup cannot write into $INSTDIR\Plugins."
    Abort
  ${EndIf}
  MessageBox MB_YESNO|MB_ICONEXCLAMATION "Windows asks for administrator rights to write into \
    $INSTDIR\Plugins.$\r$\n$\r$\nContinue as administrator?" IDYES elevate
  Abort
elevate:
  ExecShell "runas" "$EXEPATH" "/D=$INSTDIR"
  Quit
FunctionEnd

Section "Winamp DSP plug-in" SectionPlayer
  SectionIn RO
  StrCpy $0 "Winamp is running and holds its plug-ins open. Close Winamp, then choose Retry."
  Call WaitForPlayer
  SetOutPath "$INSTDIR\Plugins"
  File "/oname=${PLUGIN_FILE}" "${PLUGIN_DLL}"
SectionEnd

; After every part: the uninstaller and its entry in Add/Remove Programs.
Section "-Uninstaller"
  WriteUninstaller "$INSTDIR\Plugins\${UNINSTALLER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Luminaural ${VERSION} (Winamp plug-in)"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Luminaural developers"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Plugins\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Plugins\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR\Plugins" "/M=${PLUGIN_FILE} /S=0K /G=0" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionPlayer} "The DSP/Effect plug-in, into Winamp's Plugins folder."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; The uninstaller lives in the Plugins folder; its $INSTDIR is Winamp's.
Function un.onInit
  ${GetParent} $INSTDIR $INSTDIR
FunctionEnd

Section "Uninstall"
  StrCpy $0 "Winamp is running and holds its plug-ins open. Close Winamp, then choose Retry."
  Call un.WaitForPlayer
  Delete "$INSTDIR\Plugins\${PLUGIN_FILE}"
  Delete "$INSTDIR\Plugins\${UNINSTALLER}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
