; The Luminaural installer for Windows. It finds Winamp's folder, puts the
; DSP plug-in into its Plugins folder under the name Winamp lists, and
; registers an uninstaller for the current user. As optional parts it puts
; the VST3 and CLAP plug-ins for the machine's width (x64 on 64-bit Windows,
; else x86) into the common folders DAWs search. No administrator rights are
; asked for unless the chosen Winamp folder or a chosen DAW part needs them.
;
; The build passes VERSION (0.92), VERSION4 (0.92.0.0), PLUGIN_DLL (the built
; library), VST3_X86, VST3_X64, CLAP_X86, CLAP_X64 (the DAW binaries) and
; LICENCE (the licence text shown before anything is installed) and OUTFILE
; (the installer to write) with makensis -D.
;
; Each installable part is a Section of its own. What the optional parts put
; down is recorded under the uninstall key, and the Uninstall section deletes
; what the record names.
;
; Silent use: setup.exe /S [/VST3] [/CLAP] [/D=C:\path\to\Winamp]; the
; switches select the DAW parts (also preselecting them on the components
; page when not silent).

Unicode true
SetCompressor /SOLID lzma
; The installer stores no file times (the installed files get the time of
; installing), so two builds of the same binaries give the same installer.
SetDateSave off
RequestExecutionLevel user

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh
!include x64.nsh

!define PLUGIN_FILE "dsp_riv_uvariruzed.dll"
!define UNINSTALLER "uninstall_luminaural.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Luminaural"
; Winamp's installer records its folder as this key's default value, for the
; user who installed it.
!define PLAYER_KEY "Software\Winamp"
; The class of Winamp's main window: while it exists the plug-in may be loaded.
!define PLAYER_WINDOW_CLASS "Winamp v1.x"

; Where the DAW parts go on this machine, and its width (x64 or x86).
Var Vst3Dir
Var ClapDir
Var DawWidth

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
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (C) 2026 Luminaural developers. ISC licence."

!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TEXT "This installs Luminaural ${VERSION}, a DSP plug-in for Winamp that brightens \
  music, into Winamp's Plugins folder.$\r$\n$\r$\nPlease close Winamp before you continue."
!insertmacro MUI_PAGE_WELCOME
; The licences ask nothing of someone who installs, so the page informs and
; does not ask for agreement.
!define MUI_LICENSEPAGE_TEXT_TOP "Luminaural and the code it includes are free software under these licences."
!define MUI_LICENSEPAGE_TEXT_BOTTOM "The licences allow you to use, copy and share the software; whoever shares \
  it passes these notices on with it."
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!insertmacro MUI_PAGE_LICENSE "${LICENCE}"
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

; The directory page accepts only a folder holding winamp.exe.
Function .onVerifyInstDir
  ${IfNot} ${FileExists} "$INSTDIR\winamp.exe"
    Abort
  ${EndIf}
FunctionEnd

; $0 = 1 when files can be created where the plug-in goes.
Function FolderWritable
  StrCpy $1 "$INSTDIR\Plugins"
  Call FolderWritableAt
FunctionEnd

; $0 = 1 when files can be created in folder $1, or where it would be made:
; in the nearest folder above it that exists.
!macro FolderWritableAt un
Function ${un}FolderWritableAt
  ${DoUntil} ${FileExists} "$1\*.*"
    StrCpy $0 $1
    ${GetParent} $0 $1
    ${If} $1 == ""
    ${OrIf} $1 == $0
      StrCpy $0 0
      Return
    ${EndIf}
  ${Loop}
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
!macroend
!insertmacro FolderWritableAt ""
!insertmacro FolderWritableAt "un."

Section "Winamp DSP plug-in" SectionPlayer
  SectionIn RO
  StrCpy $0 "Winamp is running and holds its plug-ins open. Close Winamp, then choose Retry."
  Call WaitForPlayer
  SetOutPath "$INSTDIR\Plugins"
  File "/oname=${PLUGIN_FILE}" "${PLUGIN_DLL}"
SectionEnd

; The DAW parts, for the machine's width, each recording the file it put
; down for the uninstaller. Both widths are inside this installer.
Section /o "VST3 for DAWs" SectionVST3
  SetOutPath $Vst3Dir
  ${If} ${RunningX64}
    File "/oname=Luminaural.vst3" "${VST3_X64}"
  ${Else}
    File "/oname=Luminaural.vst3" "${VST3_X86}"
  ${EndIf}
  WriteRegStr HKCU "${UNINSTALL_KEY}" "VST3File" "$Vst3Dir\Luminaural.vst3"
SectionEnd

Section /o "CLAP for DAWs" SectionCLAP
  SetOutPath $ClapDir
  ${If} ${RunningX64}
    File "/oname=Luminaural.clap" "${CLAP_X64}"
  ${Else}
    File "/oname=Luminaural.clap" "${CLAP_X86}"
  ${EndIf}
  WriteRegStr HKCU "${UNINSTALL_KEY}" "CLAPFile" "$ClapDir\Luminaural.clap"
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
  ${If} ${SectionIsSelected} ${SectionVST3}
    ${GetSize} $Vst3Dir "/M=Luminaural.vst3 /S=0K /G=0" $1 $2 $3
    IntOp $0 $0 + $1
  ${EndIf}
  ${If} ${SectionIsSelected} ${SectionCLAP}
    ${GetSize} $ClapDir "/M=Luminaural.clap /S=0K /G=0" $1 $2 $3
    IntOp $0 $0 + $1
  ${EndIf}
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionPlayer} "The DSP/Effect plug-in, into Winamp's Plugins folder."
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionVST3} "The VST3 plug-in ($DawWidth), into $Vst3Dir. Needs \
    administrator rights."
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionCLAP} "The CLAP plug-in ($DawWidth), into $ClapDir. Needs \
    administrator rights."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; Leaving the directory page: a folder the user may not write to (Winamp in
; Program Files, the DAWs' common folders) needs administrator rights, asked
; for only then, by starting this installer again elevated with the same
; folder and parts.
Function CheckFolderWritable
  StrCpy $2 ""
  Call FolderWritable
  ${If} $0 != 1
    StrCpy $2 "$INSTDIR\Plugins"
  ${EndIf}
  StrCpy $3 ""
  ${If} ${SectionIsSelected} ${SectionVST3}
    StrCpy $3 "$3/VST3 "
    StrCpy $1 $Vst3Dir
    Call FolderWritableAt
    ${If} $0 != 1
      StrCpy $2 "$2$\r$\n$Vst3Dir"
    ${EndIf}
  ${EndIf}
  ${If} ${SectionIsSelected} ${SectionCLAP}
    StrCpy $3 "$3/CLAP "
    StrCpy $1 $ClapDir
    Call FolderWritableAt
    ${If} $0 != 1
      StrCpy $2 "$2$\r$\n$ClapDir"
    ${EndIf}
  ${EndIf}
  ${If} $2 == ""
    Return
  ${EndIf}
  UserInfo::GetAccountType
  Pop $1
  ${If} $1 == "Admin"
    MessageBox MB_OK|MB_ICONSTOP "Setup cannot write into:$\r$\n$2"
    Abort
  ${EndIf}
  MessageBox MB_YESNO|MB_ICONEXCLAMATION "Windows asks for administrator rights to write into:$\r$\n$2\
    $\r$\n$\r$\nContinue as administrator?" IDYES elevate
  Abort
elevate:
  ExecShell "runas" "$EXEPATH" "$3/D=$INSTDIR"
  Quit
FunctionEnd

Function .onInit
  ; 64-bit DAWs look in the 64-bit common folder, which a 32-bit installer
  ; names $COMMONFILES64.
  ${If} ${RunningX64}
    StrCpy $DawWidth "x64"
    StrCpy $Vst3Dir "$COMMONFILES64\VST3\Luminaural.vst3\Contents\x86_64-win"
    StrCpy $ClapDir "$COMMONFILES64\CLAP"
  ${Else}
    StrCpy $DawWidth "x86"
    StrCpy $Vst3Dir "$COMMONFILES32\VST3\Luminaural.vst3\Contents\x86-win"
    StrCpy $ClapDir "$COMMONFILES32\CLAP"
  ${EndIf}
  SectionSetText ${SectionVST3} "VST3 for DAWs ($DawWidth)"
  SectionSetText ${SectionCLAP} "CLAP for DAWs ($DawWidth)"
  ${GetParameters} $1
  ClearErrors
  ${GetOptions} $1 "/VST3" $0
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SectionVST3}
  ${EndIf}
  ClearErrors
  ${GetOptions} $1 "/CLAP" $0
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SectionCLAP}
  ${EndIf}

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
  ; it and the chosen DAW folders writable as they are.
  ${If} ${Silent}
    ${IfNot} ${FileExists} "$INSTDIR\winamp.exe"
      SetErrorLevel 2
      Quit
    ${EndIf}
    Call FolderWritable
    ${If} $0 == 1
    ${AndIf} ${SectionIsSelected} ${SectionVST3}
      StrCpy $1 $Vst3Dir
      Call FolderWritableAt
    ${EndIf}
    ${If} $0 == 1
    ${AndIf} ${SectionIsSelected} ${SectionCLAP}
      StrCpy $1 $ClapDir
      Call FolderWritableAt
    ${EndIf}
    ${If} $0 != 1
      SetErrorLevel 5
      Quit
    ${EndIf}
  ${EndIf}
FunctionEnd

; Adds to $2 the folder of the file recorded as $3 when that file is there
; and its folder is not writable.
Function un.RecordedFolderWritable
  ReadRegStr $1 HKCU "${UNINSTALL_KEY}" $3
  ${If} $1 != ""
  ${AndIf} ${FileExists} $1
    ${GetParent} $1 $4
    StrCpy $1 $4
    Call un.FolderWritableAt
    ${If} $0 != 1
      StrCpy $2 "$2$\r$\n$4"
    ${EndIf}
  ${EndIf}
FunctionEnd

; The uninstaller lives in the Plugins folder; its $INSTDIR is Winamp's.
; Removing DAW parts from the common folders may need administrator rights:
; then it starts itself again elevated (or, silent, fails with 5).
Function un.onInit
  StrCpy $2 ""
  StrCpy $3 "VST3File"
  Call un.RecordedFolderWritable
  StrCpy $3 "CLAPFile"
  Call un.RecordedFolderWritable
  ${If} $2 != ""
    UserInfo::GetAccountType
    Pop $1
    ${If} ${Silent}
    ${OrIf} $1 == "Admin"
      MessageBox MB_OK|MB_ICONSTOP "The uninstaller cannot remove files from:$2" /SD IDOK
      SetErrorLevel 5
      Quit
    ${EndIf}
    MessageBox MB_YESNO|MB_ICONEXCLAMATION "Windows asks for administrator rights to remove files from:$2\
      $\r$\n$\r$\nContinue as administrator?" IDYES elevate
    Quit
  elevate:
    ExecShell "runas" "$EXEPATH" "_?=$INSTDIR"
    Quit
  ${EndIf}
  ${GetParent} $INSTDIR $INSTDIR
FunctionEnd

Section "Uninstall"
  StrCpy $0 "Winamp is running and holds its plug-ins open. Close Winamp, then choose Retry."
  Call un.WaitForPlayer
  Delete "$INSTDIR\Plugins\${PLUGIN_FILE}"
  ; The VST3 bundle's folders go too when nothing else is left in them (the
  ; ZIP's bundle holds both widths).
  ReadRegStr $1 HKCU "${UNINSTALL_KEY}" "VST3File"
  ${If} $1 != ""
    Delete $1
    ${For} $2 1 3
      ${GetParent} $1 $1
      RMDir $1
    ${Next}
  ${EndIf}
  ReadRegStr $1 HKCU "${UNINSTALL_KEY}" "CLAPFile"
  ${If} $1 != ""
    Delete $1
  ${EndIf}
  Delete "$INSTDIR\Plugins\${UNINSTALLER}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
