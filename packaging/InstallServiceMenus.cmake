# Install-time step of Install.cmake: fills in the Dolphin service menu templates with
# the installed program and hand-over script, quoted for a desktop entry's Exec.
foreach(path "${CMAKE_INSTALL_PREFIX}")
  if(path MATCHES "[\"`$\\\\%' \n]")
    message(FATAL_ERROR "The service menus cannot name a prefix holding quotes, spaces, $, % or \\: ${path}")
  endif()
endforeach()
set(PROGRAM_EXEC "\"${CMAKE_INSTALL_PREFIX}/${qvzip_bindir}/qvzip\"")
set(HANDOVER_EXEC "\"${CMAKE_INSTALL_PREFIX}/${qvzip_privatedir}/handover\"")
file(MAKE_DIRECTORY "${qvzip_out}")
foreach(menu qvzip-compress qvzip-extract)
  configure_file("${qvzip_templates}/${menu}.desktop.in" "${qvzip_out}/${menu}.desktop" @ONLY)
endforeach()
file(INSTALL "${qvzip_out}/qvzip-compress.desktop" "${qvzip_out}/qvzip-extract.desktop"
     DESTINATION "${CMAKE_INSTALL_PREFIX}/share/kio/servicemenus")
