# Run by cmake --install and by cpack. The manual pages and the guide name
# the installed examples and documents: they are written with the paths of
# the prefix installed to (a local installation has no /usr/share/korvo).
# The manual pages and the changelog are compressed, as Debian keeps them.
# Set before this runs: KORVO_SOURCE_DIR, KORVO_BINARY_DIR (where the
# changelog was configured and the files are prepared), KORVO_MANDIR,
# KORVO_DOCDIR and KORVO_DATADIR (as GNUInstallDirs gives them).

function(korvo_full_path dir out)
    if(IS_ABSOLUTE "${dir}")
        set(${out} "${dir}" PARENT_SCOPE)
    else()
        set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
    endif()
endfunction()
korvo_full_path("${KORVO_MANDIR}" mandir)
korvo_full_path("${KORVO_DOCDIR}" docdir)
korvo_full_path("${KORVO_DATADIR}" datadir)

set(work "${KORVO_BINARY_DIR}/installed-docs")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")

function(korvo_prepare source name)
    file(READ "${source}" text)
    string(REPLACE "/usr/share/doc/korvo/" "${docdir}/" text "${text}")
    string(REPLACE "/usr/share/korvo/" "${datadir}/korvo/" text "${text}")
    file(WRITE "${work}/${name}" "${text}")
endfunction()

function(korvo_gzip name)
    # -n: no name or time stamp inside, so the same pages give the same bytes.
    execute_process(COMMAND gzip -9nf "${work}/${name}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "gzip failed on ${work}/${name}")
    endif()
endfunction()

foreach(page korvrt.1 korvbind.1)
    korvo_prepare("${KORVO_SOURCE_DIR}/docs/${page}" ${page})
    korvo_gzip(${page})
endforeach()
korvo_prepare("${KORVO_SOURCE_DIR}/docs/getting-started.md" getting-started.md)
file(COPY "${KORVO_BINARY_DIR}/changelog" DESTINATION "${work}")
korvo_gzip(changelog)

file(INSTALL DESTINATION "${mandir}/man1" TYPE FILE FILES "${work}/korvrt.1.gz" "${work}/korvbind.1.gz")
file(INSTALL DESTINATION "${docdir}" TYPE FILE FILES "${work}/getting-started.md" "${work}/changelog.gz")
