# Install-time step of Install.cmake: the manual page, the copyright and the change log,
# the last two in the documentation folder; manual page and change log compressed with
# gzip -9n (no name, no time stamp), as Debian's tools expect.
find_program(qvzip_gzip gzip REQUIRED)
file(MAKE_DIRECTORY "${qvzip_docs_out}")
foreach(pair "${qvzip_man_in};qvzip.1" "${qvzip_docs_in}/changelog;changelog")
  list(GET pair 0 source)
  list(GET pair 1 name)
  execute_process(COMMAND "${qvzip_gzip}" -9nc "${source}" OUTPUT_FILE "${qvzip_docs_out}/${name}.gz"
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip failed on ${source}")
  endif()
endforeach()
file(INSTALL "${qvzip_docs_out}/qvzip.1.gz" DESTINATION "${CMAKE_INSTALL_PREFIX}/${qvzip_mandir}/man1"
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(INSTALL "${qvzip_docs_in}/copyright" "${qvzip_docs_out}/changelog.gz"
     DESTINATION "${CMAKE_INSTALL_PREFIX}/${qvzip_docdir}"
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
