; Included by the installer made from cmake/Packaging.cmake. The launcher is installed for the player
; who runs the installer, into %LOCALAPPDATA%\Programs (where Windows keeps per-user programs): the
; player can write there, so no administrator's consent is asked, neither for the install nor for
; the next release's installer, which the launcher runs silently when its window closes.
RequestExecutionLevel user

Var lorvane_folder_settled

; The shell context and the folder of a per-user install, settled once: before the first page, or
; for a silent install (which shows no page) when its files are about to be written. A folder given
; with /D= is kept; otherwise the folder of the install already there, else the default.
Function lorvane_per_user
  StrCmp $lorvane_folder_settled "1" settled
  StrCpy $lorvane_folder_settled "1"
  SetShellVarContext current
  StrCmp $IS_DEFAULT_INSTALLDIR "1" 0 settled
  ReadRegStr $R9 HKCU "Software\@CPACK_PACKAGE_VENDOR@\@CPACK_PACKAGE_INSTALL_REGISTRY_KEY@" ""
  StrCmp $R9 "" 0 +2
    StrCpy $R9 "$LOCALAPPDATA\Programs\@CPACK_PACKAGE_INSTALL_DIRECTORY@"
  StrCpy $INSTDIR $R9
  settled:
FunctionEnd

; At the start of the installation section, whose output folder was set before the folder was
; settled: the files go to $INSTDIR, and the folder made before is taken back (only when empty; it
; is no longer the working directory then).
Function lorvane_before_files
  StrCpy $R8 $INSTDIR
  Call lorvane_per_user
  StrCmp $R8 $INSTDIR same
    SetOutPath $INSTDIR
    RMDir $R8
  same:
FunctionEnd

; The uninstaller takes what the installer put in this player's Start menu and registry.
Function un.lorvane_per_user
  SetShellVarContext current
  ReadRegStr $START_MENU SHCTX "Software\Microsoft\Windows\CurrentVersion\Uninstall\@CPACK_PACKAGE_INSTALL_REGISTRY_KEY@" "StartMenu"
FunctionEnd

; The welcome page, the first one, settles the folder before the folder page shows it.
!define MUI_PAGE_CUSTOMFUNCTION_PRE lorvane_per_user
