; The Windows installer of qinghua: the program and its documents under Program Files, a Start-menu entry,
; and an uninstaller registered with Windows. scripts/package runs makensis on it with
;   -DVERSION=1.0.0 -DSTAGE=<folder with the files> -DOUTFILE=<installer path>
; A 64-bit installer for the 64-bit program: it also runs where no 32-bit Windows layer is installed.
Target amd64-unicode
SetCompressor /SOLID lzma

Name "qinghua ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\qinghua"
InstallDirRegKey HKLM "Software\qinghua" "InstallDir"
RequestExecutionLevel admin

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\qinghua"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "qinghua"
  SetRegView 64
  SetOutPath "$INSTDIR"
  File "${STAGE}/qinghua.exe"
  File "${STAGE}/README.txt"
  File "${STAGE}/qinghua.txt"
  File "${STAGE}/copyright.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The Start-menu entry is for every user, as the program is.
  SetShellVarContext all
  CreateDirectory "$SMPROGRAMS\qinghua"
  CreateShortcut "$SMPROGRAMS\qinghua\qinghua.lnk" "$INSTDIR\qinghua.exe"
  CreateShortcut "$SMPROGRAMS\qinghua\Uninstall qinghua.lnk" "$INSTDIR\uninstall.exe"

  WriteRegStr HKLM "Software\qinghua" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "qinghua"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "qinghua developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\qinghua.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetRegView 64
  SetShellVarContext all
  Delete "$SMPROGRAMS\qinghua\qinghua.lnk"
  Delete "$SMPROGRAMS\qinghua\Uninstall qinghua.lnk"
  RMDir "$SMPROGRAMS\qinghua"
  ; The harvested 情话.txt, if any was written here, stays: it is the user's.
  Delete "$INSTDIR\qinghua.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\qinghua.txt"
  Delete "$INSTDIR\copyright.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "Software\qinghua"
SectionEnd
