# Installation layout and the packages built from it: a .deb that declares its Debian dependencies
# and a relocatable .tar.gz on Linux; NSIS on Windows; a drag-and-drop disk image on macOS.
include(GNUInstallDirs)

set(LORVANE_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)

if(TARGET lorvane-launcher)
    if(APPLE)
        # A .app bundle; its icon set is made from the SVG by the macOS workflow (iconutil).
        set_target_properties(lorvane-launcher PROPERTIES
            MACOSX_BUNDLE ON
            MACOSX_BUNDLE_INFO_PLIST ${LORVANE_PACKAGING_DIR}/Info.plist.in
            MACOSX_BUNDLE_GUI_IDENTIFIER "io.lorvane.launcher"
            MACOSX_BUNDLE_SHORT_VERSION_STRING ${PROJECT_VERSION}
            MACOSX_BUNDLE_BUNDLE_VERSION ${PROJECT_VERSION})
        if(EXISTS ${CMAKE_BINARY_DIR}/packaging/lorvane-launcher.icns)
            target_sources(lorvane-launcher PRIVATE ${CMAKE_BINARY_DIR}/packaging/lorvane-launcher.icns)
            set_source_files_properties(${CMAKE_BINARY_DIR}/packaging/lorvane-launcher.icns PROPERTIES
                MACOSX_PACKAGE_LOCATION Resources)
        endif()
    elseif(WIN32)
        # A window program: no console window opens beside it.
        set_target_properties(lorvane-launcher PROPERTIES WIN32_EXECUTABLE ON)
        # Its icon, drawn from the SVG at build time: Explorer, the Start menu, the taskbar and the
        # installed programs' list show it, and Qt takes it for the window (IDI_ICON1).
        find_program(RSVG_CONVERT rsvg-convert)
        find_program(MAGICK_CONVERT convert)
        if(RSVG_CONVERT AND MAGICK_CONVERT)
            set(icon_dir ${CMAKE_BINARY_DIR}/packaging/windows)
            set(icon_pngs "")
            set(icon_commands "")
            foreach(size 16 24 32 48 64 256)
                list(APPEND icon_pngs ${icon_dir}/icon-${size}.png)
                list(APPEND icon_commands COMMAND ${RSVG_CONVERT} -w ${size} -h ${size}
                     ${LORVANE_PACKAGING_DIR}/lorvane-launcher.svg -o ${icon_dir}/icon-${size}.png)
            endforeach()
            add_custom_command(OUTPUT ${icon_dir}/lorvane-launcher.ico
                COMMAND ${CMAKE_COMMAND} -E make_directory ${icon_dir}
                ${icon_commands}
                COMMAND ${MAGICK_CONVERT} ${icon_pngs} ${icon_dir}/lorvane-launcher.ico
                DEPENDS ${LORVANE_PACKAGING_DIR}/lorvane-launcher.svg
                VERBATIM)
            file(WRITE ${icon_dir}/lorvane-launcher.rc "IDI_ICON1 ICON \"${icon_dir}/lorvane-launcher.ico\"\n")
            # The launcher's folder sees this folder's rule only through a target.
            add_custom_target(lorvane_windows_icon DEPENDS ${icon_dir}/lorvane-launcher.ico)
            add_dependencies(lorvane-launcher lorvane_windows_icon)
            target_sources(lorvane-launcher PRIVATE ${icon_dir}/lorvane-launcher.rc)
            # The installer and the uninstaller wear it too.
            set(CPACK_NSIS_MUI_ICON ${icon_dir}/lorvane-launcher.ico)
            set(CPACK_NSIS_MUI_UNIICON ${icon_dir}/lorvane-launcher.ico)
            set_source_files_properties(${icon_dir}/lorvane-launcher.rc PROPERTIES
                OBJECT_DEPENDS ${icon_dir}/lorvane-launcher.ico)
        else()
            message(STATUS "rsvg-convert or ImageMagick's convert not found: the launcher has no icon")
        endif()
    endif()
endif()

foreach(program lorvane-launcher lorvane-install)
    if(TARGET ${program})
        install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} BUNDLE DESTINATION .)
    endif()
endforeach()

# On Windows Qt's libraries and its Windows platform plugin go beside the launcher, where Qt looks
# for them (a "platforms" folder in the program's own folder); the MinGW builds need nothing else,
# every library of theirs carries its C and C++ runtime.
if(WIN32 AND TARGET lorvane-launcher)
    foreach(qt_library Core Gui Widgets)
        install(FILES $<TARGET_FILE:Qt6::${qt_library}> DESTINATION ${CMAKE_INSTALL_BINDIR})
    endforeach()
    install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION ${CMAKE_INSTALL_BINDIR}/platforms)
endif()

# Qt's Korean catalogue (src/app/qt_translations.h) in translations/ beside the launcher.
if(WIN32 AND TARGET lorvane-launcher AND LORVANE_QT_KOREAN_QM)
    install(FILES ${LORVANE_QT_KOREAN_QM} DESTINATION ${CMAKE_INSTALL_BINDIR}/translations)
endif()

if(LORVANE_NETWORK_MODULE)
    install(TARGETS lorvane-network LIBRARY DESTINATION ${LORVANE_NETWORK_MODULE_INSTALL_DIR})
endif()

if(UNIX AND NOT APPLE)
    install(FILES ${LORVANE_PACKAGING_DIR}/lorvane-launcher.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    configure_file(${LORVANE_PACKAGING_DIR}/lorvane-launcher.metainfo.xml
        ${CMAKE_BINARY_DIR}/packaging/lorvane-launcher.metainfo.xml @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/packaging/lorvane-launcher.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
    install(FILES ${LORVANE_PACKAGING_DIR}/lorvane-launcher.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

    # What Debian asks of a package: the copyright file, a changelog and a manual page for each
    # command, the last two compressed as Debian compresses them (gzip -9n: no name, no time).
    install(FILES ${LORVANE_PACKAGING_DIR}/debian/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/lorvane-launcher)
    set(gzipped "")
    foreach(doc debian/changelog man/lorvane-launcher.1 man/lorvane-install.1)
        get_filename_component(doc_name ${doc} NAME)
        set(gz ${CMAKE_BINARY_DIR}/packaging/${doc_name}.gz)
        add_custom_command(OUTPUT ${gz}
            COMMAND gzip -9n -c ${LORVANE_PACKAGING_DIR}/${doc} > ${gz}
            DEPENDS ${LORVANE_PACKAGING_DIR}/${doc}
            VERBATIM)
        list(APPEND gzipped ${gz})
    endforeach()
    add_custom_target(lorvane_docs ALL DEPENDS ${gzipped})
    install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/lorvane-launcher)
    install(FILES ${CMAKE_BINARY_DIR}/packaging/lorvane-launcher.1.gz ${CMAKE_BINARY_DIR}/packaging/lorvane-install.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

    # PNG sizes drawn from the one SVG at build time.
    find_program(RSVG_CONVERT rsvg-convert)
    if(RSVG_CONVERT)
        set(icon_pngs "")
        foreach(size 16 32 48 64 128 256 512)
            set(png ${CMAKE_BINARY_DIR}/packaging/icons/${size}x${size}/lorvane-launcher.png)
            add_custom_command(OUTPUT ${png}
                COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging/icons/${size}x${size}
                COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} ${LORVANE_PACKAGING_DIR}/lorvane-launcher.svg -o ${png}
                DEPENDS ${LORVANE_PACKAGING_DIR}/lorvane-launcher.svg
                VERBATIM)
            list(APPEND icon_pngs ${png})
            install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
        endforeach()
        add_custom_target(lorvane_icons ALL DEPENDS ${icon_pngs})
    else()
        message(STATUS "rsvg-convert not found: packages carry the scalable icon only")
    endif()
endif()

set(CPACK_PACKAGE_NAME "lorvane-launcher")
set(CPACK_PACKAGE_VENDOR "Lorvane community")
set(CPACK_PACKAGE_CONTACT "Lorvane community <launcher@lorvane.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Launcher of the Lorvane Minecraft community server")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Lorvane Launcher")
# No shortcut of CPack's own: the one below passes --per-user-dir.
set(CPACK_PACKAGE_EXECUTABLES "")
set(CPACK_STRIP_FILES ON)

if(WIN32)
    set(CPACK_GENERATOR "NSIS;ZIP")
    set(CPACK_NSIS_DISPLAY_NAME "Lorvane Launcher")
    set(CPACK_NSIS_PACKAGE_NAME "Lorvane Launcher")
    set(CPACK_NSIS_INSTALLED_ICON_NAME "bin\\\\lorvane-launcher.exe")
    # Installed per user, into %LOCALAPPDATA%\Programs (packaging/windows/per-user.nsh): the player
    # can write there, so neither the install nor an update asks for an administrator.
    set(CPACK_NSIS_INSTALL_ROOT "$LOCALAPPDATA\\\\Programs")
    # One entry in the installed programs' list and one registry key for every release, so that an
    # update replaces the install it updates.
    set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "Lorvane Launcher")
    configure_file(${LORVANE_PACKAGING_DIR}/windows/per-user.nsh ${CMAKE_BINARY_DIR}/packaging/windows/per-user.nsh @ONLY)
    # The installer itself a 64-bit program too, like what it installs (NSIS's amd64 stubs).
    set(CPACK_NSIS_DEFINES "Target amd64-unicode\n!include \\\"${CMAKE_BINARY_DIR}/packaging/windows/per-user.nsh\\\"")
    set(CPACK_NSIS_EXTRA_PREINSTALL_COMMANDS "Call lorvane_before_files")
    set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "Call un.lorvane_per_user")
    # Uninstalling takes the program only: the game directory in %APPDATA%, the settings, the
    # per-user folder with the agent archive and the remembered password stay.
    # The Start-menu shortcut runs the launcher with --per-user-dir: it then makes
    # %LOCALAPPDATA%\\Lorvane Launcher of the player who starts it (created when missing) its working
    # directory, where the agent archive and a staged update are kept, apart from the program.
    set(CPACK_NSIS_CREATE_ICONS_EXTRA
        "CreateShortCut '$SMPROGRAMS\\\\$STARTMENU_FOLDER\\\\Lorvane Launcher.lnk' '$INSTDIR\\\\bin\\\\lorvane-launcher.exe' '--per-user-dir'")
    set(CPACK_NSIS_DELETE_ICONS_EXTRA "Delete '$SMPROGRAMS\\\\$START_MENU\\\\Lorvane Launcher.lnk'")

    # --- The installer's pages ---
    # The licence page shows the project's licence (with Windows line ends, as the page's text box
    # wants them), never CPack's placeholder; no "Nullsoft Install System" line under the pages.
    configure_file(${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_BINARY_DIR}/packaging/windows/LICENSE.txt
        @ONLY NEWLINE_STYLE CRLF)
    set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_BINARY_DIR}/packaging/windows/LICENSE.txt)
    # (Not through CPACK_NSIS_BRANDING_TEXT: CPack adds /TRIM, which makensis refuses off Windows.)
    string(APPEND CPACK_NSIS_DEFINES "\n  BrandingText \\\" \\\"")
    # (CPack writes these values into its configuration unescaped: hence the doubled escapes.)
    # The finish page offers to start the launcher. The installer runs elevated, the launcher must
    # not: Explorer, which runs as the player, opens the Start-menu shortcut (and so passes
    # --per-user-dir); without a shortcut the launcher is started directly.
    set(CPACK_NSIS_MUI_FINISHPAGE_RUN "lorvane-launcher.exe")
    string(APPEND CPACK_NSIS_DEFINES "
  !define MUI_FINISHPAGE_RUN_FUNCTION LorvaneStartLauncher
  Function LorvaneStartLauncher
    IfFileExists '$SMPROGRAMS\\\\$STARTMENU_FOLDER\\\\Lorvane Launcher.lnk' 0 lorvane_direct
      Exec '\\\"$WINDIR\\\\explorer.exe\\\" \\\"$SMPROGRAMS\\\\$STARTMENU_FOLDER\\\\Lorvane Launcher.lnk\\\"'
      Return
    lorvane_direct:
      Exec '\\\"$INSTDIR\\\\bin\\\\lorvane-launcher.exe\\\" --per-user-dir'
  FunctionEnd")

    # --- Authenticode ---
    # With LORVANE_AUTHENTICODE (scripts/package-windows turns it on when the community gives its
    # code-signing certificate), every program and DLL is signed in CPack's staging folder before
    # makensis packs it, the uninstaller as makensis writes it into the installer, and the installer
    # once written; scripts/lib/authenticode-sign signs, from the settings in its environment.
    option(LORVANE_AUTHENTICODE "Sign the Windows programs and the installer (scripts/lib/authenticode-sign)" OFF)
    if(LORVANE_AUTHENTICODE)
        set(CPACK_LORVANE_SIGN_COMMAND ${CMAKE_SOURCE_DIR}/scripts/lib/authenticode-sign)
        set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/SignStagedPrograms.cmake)
        string(APPEND CPACK_NSIS_DEFINES "
  !uninstfinalize '\\\"${CPACK_LORVANE_SIGN_COMMAND}\\\" \\\"%1\\\"'
  !finalize '\\\"${CPACK_LORVANE_SIGN_COMMAND}\\\" \\\"%1\\\"'")
    endif()
elseif(APPLE)
    set(CPACK_GENERATOR "DragNDrop")
    set(CPACK_DMG_VOLUME_NAME "Lorvane Launcher")
else()
    set(CPACK_GENERATOR "DEB;TGZ")
    # A launcher that installs and starts a game is no game itself: Debian's "games" section is for
    # packages with programs in /usr/games.
    set(CPACK_DEBIAN_PACKAGE_SECTION "misc")
    # The extended description; CPack puts the summary before it and indents every line.
    set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The Lorvane Launcher is the desktop launcher of the Lorvane Minecraft
community server, in Korean. The player signs in with the e-mail address and
password of a community account; the launcher then makes sure Minecraft Java
1.20.1 with Forge is installed in its own game directory, brings the mods
folder up to the server's mod list, fetches the authlib-injector agent and
starts the game with that agent pointed at the community's account server.

It also shows the server's notices and remembers the memory choice and, when
asked, the login; the password is kept only in the desktop's credential
store. The package also carries lorvane-install, the installation engine as a
command-line program.")
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS
        "libqt6core6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6widgets6 (>= 6.4), qt6-qpa-plugins, qt6-translations-l10n, libqt6keychain1, libcurl4 (>= 7.85), libzip4, libssl3, libc6, libstdc++6")
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, gnome-keyring")
    set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://lorvane.invalid/")
    # The tarball unpacks anywhere: no absolute paths inside, binaries find nothing by RPATH.
    set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
    set(CPACK_SET_DESTDIR OFF)
endif()

include(CPack)
