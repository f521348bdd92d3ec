# What a Windows release holds: cos-tester.exe and the console programs
# cos-watch.exe and veldran-sim.exe with exactly the DLLs and plugins they
# load, in the program folder; and, as an optional part, the same
# program with the simulated VELDRAN.dll in a folder of its own, simulator\.
# The card's VELDRAN.dll is never in the program folder: Windows loads a DLL
# from there before the system folders, so one shipped there would hide the
# card's real driver, which its vendor installs into the system folder.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(release_arch win32)
  set(gcc_runtime libgcc_s_dw2-1.dll)
  set(programs_folder "$PROGRAMFILES")
else()
  set(release_arch win64)
  set(gcc_runtime libgcc_s_seh-1.dll)
  set(programs_folder "$PROGRAMFILES64")
endif()

# The DLLs a release ships, stripped of their debugging sections into the
# build tree: Qt's (the windows platform plugin, the native style plugin) and
# MinGW-w64's run-time.
set(shipped ${CMAKE_CURRENT_BINARY_DIR}/shipped)
set(stripped_dlls)
function(ship source destination)
  get_filename_component(name "${source}" NAME)
  set(output ${shipped}/${destination}/${name})
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${shipped}/${destination}
    COMMAND ${CMAKE_STRIP} --strip-unneeded -o ${output} ${source}
    DEPENDS ${source})
  set(stripped_dlls ${stripped_dlls} ${output} PARENT_SCOPE)
endfunction()
function(ship_target target destination)
  get_target_property(path ${target} IMPORTED_LOCATION_RELEASE)
  if(NOT path)
    get_target_property(path ${target} IMPORTED_LOCATION)
  endif()
  ship(${path} ${destination})
  set(stripped_dlls ${stripped_dlls} PARENT_SCOPE)
endfunction()
foreach(module Core Gui Widgets)
  ship_target(Qt6::${module} .)
endforeach()
ship_target(Qt6::QWindowsIntegrationPlugin platforms)
ship_target(Qt6::QWindowsVistaStylePlugin styles)
foreach(runtime libstdc++-6.dll libwinpthread-1.dll ${gcc_runtime})
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "no ${runtime} beside ${CMAKE_CXX_COMPILER}")
  endif()
  ship(${path} .)
endforeach()
add_custom_target(release_dlls ALL DEPENDS ${stripped_dlls})
configure_file(README.txt.in ${shipped}/README.txt @ONLY NEWLINE_STYLE CRLF)

# veldran-sim.exe steers the simulated driver, where it can be found.
set(console_tools)
if(TARGET veldran-sim)
  set(console_tools veldran-sim)
endif()
foreach(part IN ITEMS program simulator)
  if(part STREQUAL program)
    set(folder .)
  else()
    set(folder simulator)
  endif()
  install(TARGETS cos-tester cos-watch ${console_tools} RUNTIME DESTINATION ${folder}
          COMPONENT ${part})
  install(DIRECTORY ${shipped}/ DESTINATION ${folder} COMPONENT ${part}
          FILES_MATCHING PATTERN "*.dll")
endforeach()
install(FILES ${shipped}/README.txt DESTINATION . COMPONENT program)
install(TARGETS veldran RUNTIME DESTINATION simulator COMPONENT simulator)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/scenarios/ DESTINATION simulator/scenarios
        COMPONENT simulator FILES_MATCHING PATTERN "*.sim")

set(CPACK_PACKAGE_FILE_NAME cos-tester-${PROJECT_VERSION}-${release_arch})
set(CPACK_PACKAGE_INSTALL_DIRECTORY cos-tester)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY cos-tester)
set(CPACK_COMPONENTS_ALL program simulator path)
set(CPACK_COMPONENT_PROGRAM_DISPLAY_NAME "cos-tester")
set(CPACK_COMPONENT_PROGRAM_DESCRIPTION "The program, for the card's own VELDRAN.dll.")
set(CPACK_COMPONENT_PROGRAM_REQUIRED ON)
set(CPACK_COMPONENT_SIMULATOR_DISPLAY_NAME "Simulated cards")
set(CPACK_COMPONENT_SIMULATOR_DESCRIPTION
    "The program with a simulated VELDRAN.dll, in a folder of its own, to try the tool "
    "without a card. The program in the installation folder always uses the card's driver.")
# The user's PATH gets the program folder (cos-watch, veldran-sim from any
# console); off unless chosen. Its one file says so (and how to do it for
# the zip's folder).
install(FILES PATH.txt DESTINATION . COMPONENT path)
set(CPACK_COMPONENT_PATH_DISPLAY_NAME "Add to PATH")
set(CPACK_COMPONENT_PATH_DESCRIPTION
    "Puts the program folder on your PATH, so that cos-watch and veldran-sim run from any "
    "console. The uninstaller takes it off again.")
set(CPACK_COMPONENT_PATH_DISABLED ON)
# The zip: one folder, both parts.
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)

# The installer: per machine, into Program Files, with Start-menu entries and
# an entry in the list of installed programs. Silent: setup.exe /S, and
# "%ProgramFiles%\cos-tester\Uninstall.exe" /S (the folder the installer
# chose, or /D=).
set(CPACK_NSIS_PACKAGE_NAME "cos-tester ${PROJECT_VERSION} (${release_arch})")
set(CPACK_NSIS_DISPLAY_NAME "cos-tester ${PROJECT_VERSION} (${release_arch})")
set(CPACK_NSIS_INSTALL_ROOT "${programs_folder}")
set(CPACK_NSIS_INSTALLED_ICON_NAME cos-tester.exe)
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/app/cos-tester.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/app/cos-tester.ico)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_IGNORE_LICENSE_PAGE ON)
set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
set(CPACK_NSIS_MODIFY_PATH OFF)
if(release_arch STREQUAL win32)
  set(CPACK_NSIS_WELCOME_TITLE "cos-tester ${PROJECT_VERSION}, 32-bit: the one for the card")
  set(welcome_text "This is the 32-bit cos-tester, the one for the card: its VELDRAN.dll is a 32-bit driver, which only a 32-bit program can load.")
else()
  set(CPACK_NSIS_WELCOME_TITLE "cos-tester ${PROJECT_VERSION}, 64-bit")
  set(welcome_text "This is the 64-bit cos-tester: it loads only a 64-bit VELDRAN.dll. The card's driver is 32-bit: for the card, install the 32-bit cos-tester (win32).")
endif()
string(APPEND welcome_text "$\\\\r$\\\\n$\\\\r$\\\\nThe card's VELDRAN.dll comes with the card, installed into the system folder. The optional part Simulated cards puts the program with a simulated driver into a folder of its own, to try the tool without a card.")
# (Quoted with NSIS's ' and `, as CPack writes these values into its own
# configuration unescaped.)
set(CPACK_NSIS_INSTALLER_MUI_ICON_CODE
    "!include FileFunc.nsh\n  !include LogicLib.nsh\n  !include Sections.nsh\n  !include StrFunc.nsh\n  \\\${UnStrRep}\n  !define MUI_ICON '${CPACK_NSIS_MUI_ICON}'\n  !define MUI_UNICON '${CPACK_NSIS_MUI_UNIICON}'\n  !define MUI_WELCOMEPAGE_TEXT `${welcome_text}`")
set(CPACK_NSIS_CREATE_ICONS_EXTRA
    "CreateShortCut '$SMPROGRAMS\\\\$STARTMENU_FOLDER\\\\cos-tester.lnk' '$INSTDIR\\\\cos-tester.exe'\n"
    "  IfFileExists '$INSTDIR\\\\simulator\\\\cos-tester.exe' 0 +2\n"
    "  CreateShortCut '$SMPROGRAMS\\\\$STARTMENU_FOLDER\\\\cos-tester (simulated cards).lnk' '$INSTDIR\\\\simulator\\\\cos-tester.exe'")
string(REPLACE ";" "" CPACK_NSIS_CREATE_ICONS_EXTRA "${CPACK_NSIS_CREATE_ICONS_EXTRA}")
set(CPACK_NSIS_DELETE_ICONS_EXTRA
    "Delete '$SMPROGRAMS\\\\$MUI_TEMP\\\\cos-tester.lnk'\n"
    "  Delete '$SMPROGRAMS\\\\$MUI_TEMP\\\\cos-tester (simulated cards).lnk'")
string(REPLACE ";" "" CPACK_NSIS_DELETE_ICONS_EXTRA "${CPACK_NSIS_DELETE_ICONS_EXTRA}")
# The size in the list of installed programs, in KiB, of what was installed.
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS
    "\\\${GetSize} '$INSTDIR' '/S=0K' $0 $1 $2\n"
    "  WriteRegDWORD SHCTX 'Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\cos-tester' 'EstimatedSize' $0")
string(REPLACE ";" "" CPACK_NSIS_EXTRA_INSTALL_COMMANDS "${CPACK_NSIS_EXTRA_INSTALL_COMMANDS}")
# The program folder on the user's PATH when chosen (or with /PATH on the
# command line, for a silent install), remembered in the
# program's uninstall entry; the uninstaller takes exactly that entry off
# the PATH again, and removes the vendor's key once it is empty (the
# Start-menu folder's key under it is removed before).
set(uninstall_key "Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\cos-tester")
string(APPEND CPACK_NSIS_EXTRA_INSTALL_COMMANDS "\n"
    "  \\\${GetParameters} $R0\n"
    "  ClearErrors\n"
    "  \\\${GetOptions} $R0 '/PATH' $R1\n"
    "  \\\${IfNot} \\\${Errors}\n"
    "    !insertmacro SelectSection \\\${path}\n"
    "  \\\${EndIf}\n"
    "  \\\${If} \\\${SectionIsSelected} \\\${path}\n"
    "    ReadRegStr $0 HKCU 'Environment' 'Path'\n"
    "    \\\${If} $0 == ''\n"
    "      WriteRegExpandStr HKCU 'Environment' 'Path' '$INSTDIR'\n"
    "    \\\${Else}\n"
    "      WriteRegExpandStr HKCU 'Environment' 'Path' '$0;$INSTDIR'\n"
    "    \\\${EndIf}\n"
    "    WriteRegStr SHCTX '${uninstall_key}' 'UserPath' '$INSTDIR'\n"
    "    SendMessage \\\${HWND_BROADCAST} \\\${WM_SETTINGCHANGE} 0 'STR:Environment' /TIMEOUT=5000\n"
    "  \\\${EndIf}")
string(CONCAT CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS
    "ReadRegStr $1 SHCTX '${uninstall_key}' 'UserPath'\n"
    "  \\\${If} $1 != ''\n"
    "    ReadRegStr $0 HKCU 'Environment' 'Path'\n"
    "    \\\${UnStrRep} $0 ';$0;' ';$1;' ';'\n"
    "    StrCpy $0 $0 '' 1\n"
    "    StrCpy $0 $0 -1\n"
    "    \\\${If} $0 == ''\n"
    "      DeleteRegValue HKCU 'Environment' 'Path'\n"
    "    \\\${Else}\n"
    "      WriteRegExpandStr HKCU 'Environment' 'Path' $0\n"
    "    \\\${EndIf}\n"
    "    SendMessage \\\${HWND_BROADCAST} \\\${WM_SETTINGCHANGE} 0 'STR:Environment' /TIMEOUT=5000\n"
    "  \\\${EndIf}")
string(APPEND CPACK_NSIS_INSTALLER_MUI_ICON_CODE "\n"
    "  Function un.onUninstSuccess\n"
    "    DeleteRegKey /ifempty SHCTX 'Software\\\\${CPACK_PACKAGE_VENDOR}'\n"
    "  FunctionEnd")
# A 64-bit installer for the 64-bit program (NSIS's own default is 32-bit).
if(release_arch STREQUAL win64)
  set(CPACK_NSIS_EXECUTABLE ${CMAKE_CURRENT_SOURCE_DIR}/makensis-amd64)
endif()
set(CPACK_GENERATOR NSIS ZIP)
