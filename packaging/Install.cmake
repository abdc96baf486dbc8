# Installation: `cmake --install <build> [--prefix /usr]`, and the Debian package made
# from it (Package.cmake). The program goes to bin/; what it loads or reads at run time
# (the two compression libraries, the self-extractor stub, the desktop scripts and the
# file-manager action templates) goes to a private folder the program finds from its
# own place, so neither a library search path nor the current folder decides which
# code runs. The build tree keeps all of that beside the program, and the program
# looks there first.

include(GNUInstallDirs)

set(QVZIP_INSTALL_PRIVATEDIR "lib/qvzip" CACHE STRING
    "Folder, relative to the installation prefix, of qvzip's libraries, stub and scripts")
if(IS_ABSOLUTE "${QVZIP_INSTALL_PRIVATEDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
  message(FATAL_ERROR "qvzip finds its private folder from its own: QVZIP_INSTALL_PRIVATEDIR and "
                      "CMAKE_INSTALL_BINDIR must be relative to the prefix")
endif()
file(RELATIVE_PATH qvzip_private_from_program "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${QVZIP_INSTALL_PRIVATEDIR}")
file(RELATIVE_PATH qvzip_program_from_private "/prefix/${QVZIP_INSTALL_PRIVATEDIR}" "/prefix/${CMAKE_INSTALL_BINDIR}")
target_compile_definitions(qvzip_platform_core PRIVATE
  QVZIP_PRIVATE_FOLDER_FROM_PROGRAM="${qvzip_private_from_program}")

set(qvzip_linux ${CMAKE_SOURCE_DIR}/resources/linux)
set(qvzip_desktop_id example.quorvane.qvzip)
set(qvzip_generated ${CMAKE_BINARY_DIR}/packaging)

# The build tree's program folder gets the hand-over script and the action templates
# too, so "Re-associate .zip files" installs the file-manager actions from a build.
set(qvzip_action_templates
  ${qvzip_linux}/actions/qvzip-compress.desktop.in
  ${qvzip_linux}/actions/qvzip-extract.desktop.in
  ${qvzip_linux}/actions/thunar-uca.xml.in
  ${qvzip_linux}/actions/nautilus-compress.in
  ${qvzip_linux}/actions/nautilus-extract.in
  ${qvzip_linux}/actions/merge-uca.py
)
set(qvzip_actions_out)
foreach(template IN LISTS qvzip_action_templates)
  get_filename_component(name ${template} NAME)
  list(APPEND qvzip_actions_out ${QVZIP_OUTPUT_DIR}/actions/${name})
endforeach()
add_custom_command(
  OUTPUT ${QVZIP_OUTPUT_DIR}/handover ${qvzip_actions_out}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QVZIP_OUTPUT_DIR}/actions
  COMMAND ${CMAKE_COMMAND} -E copy ${qvzip_linux}/handover ${QVZIP_OUTPUT_DIR}/
  COMMAND ${CMAKE_COMMAND} -E copy ${qvzip_action_templates} ${QVZIP_OUTPUT_DIR}/actions/
  DEPENDS ${qvzip_linux}/handover ${qvzip_action_templates}
  COMMENT "Placing the hand-over script and the file-manager actions next to qvzip"
)
add_custom_target(qvzip_desktop_files DEPENDS ${QVZIP_OUTPUT_DIR}/handover ${qvzip_actions_out})
add_dependencies(qvzip qvzip_desktop_files)

# The scripts find the program from their own folder; the installed copies say where.
foreach(script reassoc handover)
  file(READ ${qvzip_linux}/${script} text)
  string(REPLACE "\nprogram_folder_from_here=.\n" "\nprogram_folder_from_here=${qvzip_program_from_private}\n"
         installed "${text}")
  if(installed STREQUAL text)
    message(FATAL_ERROR "resources/linux/${script} has no line program_folder_from_here=.")
  endif()
  file(WRITE ${qvzip_generated}/${script} "${installed}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${qvzip_linux}/${script})
endforeach()

install(TARGETS qvzip RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS zipdll unzdll LIBRARY DESTINATION ${QVZIP_INSTALL_PRIVATEDIR} NAMELINK_SKIP)
install(TARGETS ZipSFX RUNTIME DESTINATION ${QVZIP_INSTALL_PRIVATEDIR})
install(PROGRAMS ${qvzip_generated}/reassoc ${qvzip_generated}/handover
        DESTINATION ${QVZIP_INSTALL_PRIVATEDIR})
install(FILES ${qvzip_action_templates} DESTINATION ${QVZIP_INSTALL_PRIVATEDIR}/actions)

install(FILES ${qvzip_linux}/${qvzip_desktop_id}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${qvzip_linux}/${qvzip_desktop_id}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/resources/images/qvzip.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES ${qvzip_linux}/icons/qvzip-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME qvzip.png)
endforeach()

# Dolphin's service menus for everyone. They name the program and the hand-over script
# by absolute path, so they are filled in at install time, when the prefix is final
# (`cmake --install --prefix` may differ from the configured one).
install(CODE "
  set(qvzip_templates \"${qvzip_linux}/actions\")
  set(qvzip_out \"${qvzip_generated}/servicemenus\")
  set(qvzip_bindir \"${CMAKE_INSTALL_BINDIR}\")
  set(qvzip_privatedir \"${QVZIP_INSTALL_PRIVATEDIR}\")
")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/InstallServiceMenus.cmake)

# The manual page and, in the documentation folder, the copyright and the change log,
# compressed the way Debian wants them.
install(CODE "
  set(qvzip_docs_in \"${CMAKE_CURRENT_LIST_DIR}\")
  set(qvzip_man_in \"${qvzip_linux}/qvzip.1\")
  set(qvzip_docs_out \"${qvzip_generated}/docs\")
  set(qvzip_docdir \"${CMAKE_INSTALL_DOCDIR}\")
  set(qvzip_mandir \"${CMAKE_INSTALL_MANDIR}\")
")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/InstallDocs.cmake)

# Lintian's notes on what the package does on purpose.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME qvzip)

include(${CMAKE_CURRENT_LIST_DIR}/Package.cmake)
