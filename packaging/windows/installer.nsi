; SPDX-License-Identifier: ISC
; Copyright (C) 2026 Luminaural developers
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
; Each installable part is a Section of its own. Every Winamp folder gets an
; uninstall entry of its own, under a key named after the folder, so two
; Winamp installations each keep their own uninstaller; installing into the
; same folder again reuses its entry. What the parts put down, and the folders
; setup had to create, are recorded under that key, and the Uninstall section
; removes what the record names (folders only when they are empty).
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
!include WordFunc.nsh
!include Sections.nsh
!include x64.nsh

!define PLUGIN_FILE "dsp_riv_uvariruzed.dll"
!define UNINSTALLER "uninstall_luminaural.exe"
; Each Winamp folder's entry is a subkey "Luminaural (C:/path/to/Winamp)".
!define UNINSTALL_ROOT "Software\Microsoft\Windows\CurrentVersion\Uninstall"
!define UNINSTALL_PREFIX "Luminaural ("
; Winamp's installer records its folder as this key's default value, for the
; user who installed it.
!define PLAYER_KEY "Software\Winamp"
; The class of Winamp's main window: while it exists the plug-in may be loaded.
!define PLAYER_WINDOW_CLASS "Winamp v1.x"
!define PLAYER_RUNNING "Winamp is running and holds its plug-ins open. Close Winamp, then choose Retry."
!define FOLDER_FOUND "Setup puts the plug-in into the Plugins folder of the Winamp installation \
  below. To use another one, choose the folder that holds winamp.exe."
!define FOLDER_NOT_FOUND "Winamp was not found here. Choose the folder that contains winamp.exe, \
  usually $PROGRAMFILES32\Winamp."

; Where the DAW parts go on this machine, and its width (x64 or x86).
Var Vst3Dir
Var Vst3Bundle
Var Vst3Root
Var ClapDir
Var DawWidth
; This Winamp folder's uninstall key, and the folders setup created.
Var UninstallKey
Var CreatedPlugins
Var CreatedVst3Root
Var CreatedClapDir
; The directory page while it is shown, and the Finish page's text.
Var DirPage
Var FinishText
; The uninstall page's list of what goes.
Var Removed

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
; The uninstaller carries the installer's version resource: once it is
; built, its description is rewritten in place to say what it is (the same
; number of UTF-16 units, the rest NUL). UNINSTALLER_COPY, when given,
; receives a copy for the tests; PERL names the interpreter.
!ifndef UNINSTALLER_COPY
  !define UNINSTALLER_COPY ""
!endif
!ifndef PERL
  !define PERL perl
!endif
!uninstfinalize '"${PERL}" "${__FILEDIR__}/uninstaller_description.pl" "%1" "${UNINSTALLER_COPY}"' = 0

!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TEXT "This installs Luminaural ${VERSION}, a DSP plug-in for Winamp that brightens \
  music, into Winamp's Plugins folder.$\r$\n$\r$\nPlease close Winamp before you continue."
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE WelcomeLeave
!insertmacro MUI_PAGE_WELCOME
; The licences ask nothing of someone who installs, so the page informs and
; does not ask for agreement.
!define MUI_LICENSEPAGE_TEXT_TOP "Luminaural and the code it includes are free software under these licences."
!define MUI_LICENSEPAGE_TEXT_BOTTOM "The licences allow you to use, copy and share the software; whoever shares \
  it passes these notices on with it."
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!insertmacro MUI_PAGE_LICENSE "${LICENCE}"
!define MUI_COMPONENTSPAGE_TEXT_TOP "The Winamp plug-in is always installed. A DAW (digital audio \
  workstation) is music software such as Reaper or Cubase: it can use Luminaural too."
!insertmacro MUI_PAGE_COMPONENTS
!define MUI_PAGE_HEADER_TEXT "Choose Winamp's Folder"
!define MUI_PAGE_HEADER_SUBTEXT "Choose the Winamp installation to add Luminaural ${VERSION} to."
!define MUI_DIRECTORYPAGE_TEXT_TOP "${FOLDER_FOUND}"
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "Winamp folder"
!define MUI_PAGE_CUSTOMFUNCTION_SHOW DirectoryShow
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE CheckFolderWritable
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "Luminaural is installed"
!define MUI_FINISHPAGE_TEXT "$FinishText"
!insertmacro MUI_PAGE_FINISH

!define MUI_PAGE_HEADER_TEXT "Remove Luminaural"
!define MUI_PAGE_HEADER_SUBTEXT "Remove Luminaural ${VERSION} from Winamp. Winamp itself stays."
!define MUI_UNCONFIRMPAGE_TEXT_TOP "This removes $Removed.$\r$\nWinamp itself, its settings and its other \
  plug-ins stay."
!define MUI_UNCONFIRMPAGE_TEXT_LOCATION "Winamp folder:"
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"
; The Browse button's folder dialog, in the directory page's words.
LangString ^DirBrowseText ${LANG_ENGLISH} "Choose the folder that contains winamp.exe, usually \
  $PROGRAMFILES32\Winamp."

; The uninstaller runs as a copy of itself in %TEMP%, which Windows would
; remove only at the next restart: once it has exited, a hidden command
; removes that copy and its folder. Nothing to do when it runs in place.
Var TempCopyRemoval
Function un.RemoveTempCopy
  ${If} $TempCopyRemoval == ""
  ${AndIf} $EXEPATH != "$INSTDIR\Plugins\${UNINSTALLER}"
  ${AndIf} $EXEPATH != "$INSTDIR\${UNINSTALLER}"
    StrCpy $TempCopyRemoval 1
    ; (Wine's cmd takes no parentheses inside the loop; a folder that is
    ; the current one cannot go.)
    ExecShell "open" "$SYSDIR\cmd.exe" '/c cd /d "$TEMP" & for /l %i in (1,1,5000) do @if exist "$EXEPATH" \
      del /f /q "$EXEPATH" 2>nul & rmdir "$EXEDIR" 2>nul & if not exist "$EXEDIR" exit' SW_HIDE
  ${EndIf}
FunctionEnd

Function un.onGUIEnd
  Call un.RemoveTempCopy
FunctionEnd

; Waits while Winamp runs, since it holds the plug-in open; a silent run
; gives up at once. $R0 is the caller's question, $R1 what Cancel tells
; (nothing has been changed by then).
!macro WaitForPlayer un
  Function ${un}WaitForPlayer
    ${Do}
      FindWindow $R2 "${PLAYER_WINDOW_CLASS}"
      ${If} $R2 == 0
        Return
      ${EndIf}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$R0" /SD IDCANCEL IDRETRY retry
      MessageBox MB_OK|MB_ICONINFORMATION "$R1" /SD IDOK
      SetErrorLevel 3
      !if "${un}" == "un."
        Call un.RemoveTempCopy
      !endif
      Quit
    retry:
    ${Loop}
  FunctionEnd
!macroend
!insertmacro WaitForPlayer ""
!insertmacro WaitForPlayer "un."

Function WaitForPlayerToInstall
  StrCpy $R0 "${PLAYER_RUNNING}"
  StrCpy $R1 "Nothing was changed: Luminaural is not installed. Run setup again once Winamp is closed."
  Call WaitForPlayer
FunctionEnd

Function WelcomeLeave
  Call WaitForPlayerToInstall
FunctionEnd

; $UninstallKey for the Winamp folder $INSTDIR: the registry's key names
; cannot hold "\" and ignore case, as the file system does.
!macro UninstallKeyOf un
Function ${un}UninstallKeyOf
  ${WordReplace} $INSTDIR "\" "/" "+" $R0
  StrCpy $UninstallKey "${UNINSTALL_ROOT}\${UNINSTALL_PREFIX}$R0)"
FunctionEnd
!macroend
!insertmacro UninstallKeyOf ""
!insertmacro UninstallKeyOf "un."

; The directory page says whether the folder is Winamp's (it accepts only a
; folder holding winamp.exe), each time the folder changes.
Function DirectoryShow
  FindWindow $DirPage "#32770" "" $HWNDPARENT
  Call ShowFolderVerdict
FunctionEnd

Function ShowFolderVerdict
  Push $R0
  IsWindow $DirPage 0 done
  GetDlgItem $R0 $DirPage 1006
  ${If} ${FileExists} "$INSTDIR\winamp.exe"
    SendMessage $R0 ${WM_SETTEXT} 0 "STR:${FOLDER_FOUND}"
  ${Else}
    SendMessage $R0 ${WM_SETTEXT} 0 "STR:${FOLDER_NOT_FOUND}"
  ${EndIf}
done:
  Pop $R0
FunctionEnd

Function .onVerifyInstDir
  Call ShowFolderVerdict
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

; Winamp is checked again right before anything is copied: it may have been
; started since the welcome page.
Section "Winamp DSP plug-in" SectionPlayer
  SectionIn RO
  Call WaitForPlayerToInstall
  Call UninstallKeyOf
  ${IfNot} ${FileExists} "$INSTDIR\Plugins\*.*"
    StrCpy $CreatedPlugins 1
  ${EndIf}
  SetOutPath "$INSTDIR\Plugins"
  File "/oname=${PLUGIN_FILE}" "${PLUGIN_DLL}"
  StrCpy $FinishText "Start Winamp, open Options > Preferences > Plug-ins > DSP/Effect and select \
    $\"Luminaural Plugin v${VERSION}$\"."
SectionEnd

; The DAW parts, for the machine's width, each recording the file it put
; down for the uninstaller. Both widths are inside this installer.
Section /o "VST3 for DAWs" SectionVST3
  ${IfNot} ${FileExists} "$Vst3Root\*.*"
    StrCpy $CreatedVst3Root 1
  ${EndIf}
  SetOutPath $Vst3Dir
  ${If} ${RunningX64}
    File "/oname=Luminaural.vst3" "${VST3_X64}"
  ${Else}
    File "/oname=Luminaural.vst3" "${VST3_X86}"
  ${EndIf}
  WriteRegStr HKCU $UninstallKey "VST3File" "$Vst3Dir\Luminaural.vst3"
SectionEnd

Section /o "CLAP for DAWs" SectionCLAP
  ${IfNot} ${FileExists} "$ClapDir\*.*"
    StrCpy $CreatedClapDir 1
  ${EndIf}
  SetOutPath $ClapDir
  ${If} ${RunningX64}
    File "/oname=Luminaural.clap" "${CLAP_X64}"
  ${Else}
    File "/oname=Luminaural.clap" "${CLAP_X86}"
  ${EndIf}
  WriteRegStr HKCU $UninstallKey "CLAPFile" "$ClapDir\Luminaural.clap"
SectionEnd

; After every part: the uninstaller and its entry in Add/Remove Programs,
; and the Finish page's text. A folder recorded as created stays recorded
; when setup runs again.
Section "-Uninstaller"
  SetOutPath "$INSTDIR\Plugins"
  WriteUninstaller "$INSTDIR\Plugins\${UNINSTALLER}"
  ${If} $CreatedPlugins == 1
    WriteRegStr HKCU $UninstallKey "CreatedFolder" "$INSTDIR\Plugins"
  ${EndIf}
  ${If} $CreatedVst3Root == 1
    WriteRegStr HKCU $UninstallKey "CreatedVST3Folder" $Vst3Root
  ${EndIf}
  ${If} $CreatedClapDir == 1
    WriteRegStr HKCU $UninstallKey "CreatedCLAPFolder" $ClapDir
  ${EndIf}
  WriteRegStr HKCU $UninstallKey "DisplayName" "Luminaural ${VERSION} (Winamp plug-in, $INSTDIR)"
  WriteRegStr HKCU $UninstallKey "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU $UninstallKey "Publisher" "Luminaural developers"
  WriteRegStr HKCU $UninstallKey "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU $UninstallKey "UninstallString" '"$INSTDIR\Plugins\${UNINSTALLER}"'
  WriteRegStr HKCU $UninstallKey "QuietUninstallString" '"$INSTDIR\Plugins\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU $UninstallKey "NoModify" 1
  WriteRegDWORD HKCU $UninstallKey "NoRepair" 1
  ${GetSize} "$INSTDIR\Plugins" "/M=${PLUGIN_FILE} /S=0K /G=0" $0 $1 $2
  StrCpy $1 ""
  ${If} ${SectionIsSelected} ${SectionVST3}
    ${GetSize} $Vst3Dir "/M=Luminaural.vst3 /S=0K /G=0" $2 $3 $4
    IntOp $0 $0 + $2
    StrCpy $1 "$1$\r$\n$Vst3Bundle"
  ${EndIf}
  ${If} ${SectionIsSelected} ${SectionCLAP}
    ${GetSize} $ClapDir "/M=Luminaural.clap /S=0K /G=0" $2 $3 $4
    IntOp $0 $0 + $2
    StrCpy $1 "$1$\r$\n$ClapDir\Luminaural.clap"
  ${EndIf}
  WriteRegDWORD HKCU $UninstallKey "EstimatedSize" $0
  ${If} $1 != ""
    StrCpy $FinishText "$FinishText$\r$\n$\r$\nThe DAW plug-ins are in:$1$\r$\nLet your DAW rescan its \
      plug-ins to list Luminaural."
  ${EndIf}
  StrCpy $FinishText "$FinishText$\r$\n$\r$\nTo remove it, use Apps > Installed apps (Add or Remove \
    Programs) in Windows' settings."
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionPlayer} "The DSP/Effect plug-in, into Winamp's Plugins folder."
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionVST3} "The VST3 plug-in ($DawWidth) for DAWs, into the \
    common VST3 folder. Needs administrator rights."
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionCLAP} "The CLAP plug-in ($DawWidth) for DAWs, into the \
    common CLAP folder. Needs administrator rights."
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
    MessageBox MB_OK|MB_ICONSTOP "Setup cannot write into:$\r$\n$2$\r$\n$\r$\nClose any program that uses \
      the folder and choose Install again, or choose another Winamp folder, or go Back and leave out the \
      DAW plug-ins. Nothing was changed yet."
    Abort
  ${EndIf}
  MessageBox MB_YESNO|MB_ICONEXCLAMATION "Windows asks for administrator rights to write into:$\r$\n$2\
    $\r$\n$\r$\nContinue as administrator? (No: choose another Winamp folder, or go Back and leave out the \
    DAW plug-ins.)" IDYES elevate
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
    StrCpy $Vst3Root "$COMMONFILES64\VST3"
    StrCpy $Vst3Dir "$Vst3Root\Luminaural.vst3\Contents\x86_64-win"
    StrCpy $ClapDir "$COMMONFILES64\CLAP"
  ${Else}
    StrCpy $DawWidth "x86"
    StrCpy $Vst3Root "$COMMONFILES32\VST3"
    StrCpy $Vst3Dir "$Vst3Root\Luminaural.vst3\Contents\x86-win"
    StrCpy $ClapDir "$COMMONFILES32\CLAP"
  ${EndIf}
  StrCpy $Vst3Bundle "$Vst3Root\Luminaural.vst3"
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

; $R0 = the file this folder's entry records as $3 when another Winamp
; folder's entry records the same file too, else "". Such a file (the DAW
; parts are one per machine) stays until the last entry naming it goes.
Function un.SharedElsewhere
  StrCpy $R0 ""
  ReadRegStr $R1 HKCU $UninstallKey $3
  StrCpy $R2 0
  ${Do}
    EnumRegKey $R3 HKCU "${UNINSTALL_ROOT}" $R2
    ${If} $R3 == ""
      ${Break}
    ${EndIf}
    IntOp $R2 $R2 + 1
    StrCpy $R4 $R3 12
    ${If} $R4 == "${UNINSTALL_PREFIX}"
    ${AndIf} "${UNINSTALL_ROOT}\$R3" != $UninstallKey
      ReadRegStr $R4 HKCU "${UNINSTALL_ROOT}\$R3" $3
      ${If} $R4 == $R1
      ${AndIf} $R1 != ""
        StrCpy $R0 "${UNINSTALL_ROOT}\$R3"
        ${Break}
      ${EndIf}
    ${EndIf}
  ${Loop}
FunctionEnd

; Adds to $2 the folder of the file recorded as $3 when that file is there
; and its folder is not writable.
Function un.RecordedFolderWritable
  ReadRegStr $1 HKCU $UninstallKey $3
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

; Adds the DAW part recorded as $3, named $4, to $5, the DAW parts that go.
Function un.ListRecorded
  ReadRegStr $1 HKCU $UninstallKey $3
  ${If} $1 != ""
    ${If} $5 != ""
      StrCpy $5 "$5 and $4 plug-ins"
    ${Else}
      StrCpy $5 "$4 plug-in"
    ${EndIf}
  ${EndIf}
FunctionEnd

; The uninstaller lives in the Plugins folder; its $INSTDIR is Winamp's.
; Removing DAW parts from the common folders may need administrator rights:
; then it starts itself again elevated (or, silent, fails with 5).
Function un.onInit
  ${GetParent} $INSTDIR $5
  StrCpy $6 $INSTDIR
  StrCpy $INSTDIR $5
  Call un.UninstallKeyOf
  StrCpy $INSTDIR $6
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
      MessageBox MB_OK|MB_ICONSTOP "The uninstaller cannot remove files from:$2$\r$\n$\r$\nClose any DAW \
        that uses them, then uninstall again. Nothing was removed." /SD IDOK
      SetErrorLevel 5
      Call un.RemoveTempCopy
      Quit
    ${EndIf}
    MessageBox MB_YESNO|MB_ICONEXCLAMATION "Windows asks for administrator rights to remove files from:$2\
      $\r$\n$\r$\nContinue as administrator?" IDYES elevate
    Call un.RemoveTempCopy
    Quit
  elevate:
    ExecShell "runas" "$EXEPATH" "_?=$INSTDIR"
    Quit
  ${EndIf}
  ${GetParent} $INSTDIR $INSTDIR
  StrCpy $Removed "the Luminaural plug-in from Winamp (Plugins\${PLUGIN_FILE})"
  StrCpy $5 ""
  StrCpy $3 "VST3File"
  StrCpy $4 "VST3"
  Call un.ListRecorded
  StrCpy $3 "CLAPFile"
  StrCpy $4 "CLAP"
  Call un.ListRecorded
  ; "VST3 plug-in and CLAP plug-ins" reads "VST3 and CLAP plug-ins".
  ${WordReplace} $5 " plug-in and " " and " "+" $5
  ${If} $5 != ""
    StrCpy $Removed "$Removed and its $5 for DAWs from the common folders"
  ${EndIf}
FunctionEnd

; Removes the DAW part recorded as $3 unless another entry still names it;
; then that entry takes over the record of the folder setup created for it
; ($4, the value's name).
Function un.RemoveRecorded
  Call un.SharedElsewhere
  ReadRegStr $1 HKCU $UninstallKey $3
  ReadRegStr $5 HKCU $UninstallKey $4
  ${If} $R0 != ""
    ${If} $5 != ""
      WriteRegStr HKCU $R0 $4 $5
    ${EndIf}
    DetailPrint "Kept for another Winamp folder's Luminaural: $1"
    Return
  ${EndIf}
  ${If} $1 != ""
    Delete $1
  ${EndIf}
FunctionEnd

Section "Uninstall"
  StrCpy $R0 "${PLAYER_RUNNING}"
  StrCpy $R1 "Nothing was removed: Luminaural is still installed. Uninstall again once Winamp is closed."
  Call un.WaitForPlayer
  Delete "$INSTDIR\Plugins\${PLUGIN_FILE}"
  ; The VST3 bundle's folders go too when nothing else is left in them (the
  ; ZIP's bundle holds both widths).
  StrCpy $3 "VST3File"
  StrCpy $4 "CreatedVST3Folder"
  Call un.RemoveRecorded
  ${If} $R0 == ""
  ${AndIf} $1 != ""
    ${For} $2 1 3
      ${GetParent} $1 $1
      RMDir $1
    ${Next}
  ${EndIf}
  StrCpy $3 "CLAPFile"
  StrCpy $4 "CreatedCLAPFolder"
  Call un.RemoveRecorded
  ; Folders setup created go when they are empty.
  ${If} $R0 == ""
  ${AndIf} $5 != ""
    RMDir $5
  ${EndIf}
  ReadRegStr $1 HKCU $UninstallKey "CreatedVST3Folder"
  ${If} $1 != ""
    RMDir $1
  ${EndIf}
  Delete "$INSTDIR\Plugins\${UNINSTALLER}"
  ReadRegStr $1 HKCU $UninstallKey "CreatedFolder"
  ${If} $1 != ""
    RMDir $1
  ${EndIf}
  DeleteRegKey HKCU $UninstallKey
  ; With its window up, the copy goes when the window closes.
  ${If} ${Silent}
    Call un.RemoveTempCopy
  ${EndIf}
SectionEnd
