# What an install puts where, after the conventions of Debian's terminal
# games: aumi, aumi-init and the launcher aumi-play in games/, the
# evaluator's aumi-eval in bin/, the guide in share/games/aumi/, the manual
# pages gzipped, a desktop entry that runs aumi-play in a terminal, and the
# licence and changelog in share/doc/aumi/.
set(AUMI_GAMES_BINDIR games)
set(AUMI_GAMES_DATADIR ${CMAKE_INSTALL_DATADIR}/games/aumi)
set(AUMI_FULL_GAMES_BINDIR ${CMAKE_INSTALL_PREFIX}/${AUMI_GAMES_BINDIR})
set(AUMI_FULL_GAMES_DATADIR ${CMAKE_INSTALL_PREFIX}/${AUMI_GAMES_DATADIR})

# The installed data folder is fixed at build time: aumi reads the guide
# there when the play folder has none, and aumi-init --guide copies it from
# there. Only these two files change with the prefix.
set_source_files_properties(src/info/guide_places.cpp PROPERTIES
  COMPILE_DEFINITIONS "AUMI_DATA_DIR=\"${AUMI_FULL_GAMES_DATADIR}\"")
set_source_files_properties(tools/aumi_init.cpp PROPERTIES
  COMPILE_DEFINITIONS "AUMI_DATA_DIR=\"${AUMI_FULL_GAMES_DATADIR}\"")

# The launcher twice: the installed one runs the installed programs, the one
# in the build folder (for the tests) the programs built beside it.
set(AUMI_PLAY_AUMI ${CMAKE_CURRENT_BINARY_DIR}/aumi)
set(AUMI_PLAY_INIT ${CMAKE_CURRENT_BINARY_DIR}/aumi-init)
configure_file(tools/aumi-play.in ${CMAKE_CURRENT_BINARY_DIR}/aumi-play @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                   WORLD_READ WORLD_EXECUTE)
set(AUMI_PLAY_AUMI ${AUMI_FULL_GAMES_BINDIR}/aumi)
set(AUMI_PLAY_INIT ${AUMI_FULL_GAMES_BINDIR}/aumi-init)
configure_file(tools/aumi-play.in ${CMAKE_CURRENT_BINARY_DIR}/installed/aumi-play @ONLY)
set(AUMI_PLAY_EXEC ${AUMI_FULL_GAMES_BINDIR}/aumi-play)
configure_file(packaging/aumi.desktop.in ${CMAKE_CURRENT_BINARY_DIR}/installed/aumi.desktop @ONLY)

# Manual pages and the changelog gzipped as Debian wants them: best
# compression, no name or time stamp inside.
set(AUMI_GZIPPED)
function(aumi_gzip source output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND sh -c "gzip -9n < \"$1\" > \"$2\"" sh ${source} ${output}
    DEPENDS ${source}
    VERBATIM)
  set(AUMI_GZIPPED ${AUMI_GZIPPED} ${output} PARENT_SCOPE)
endfunction()
set(AUMI_GAME_PAGES aumi.6 aumi-init.6 aumi-play.6)
foreach(page ${AUMI_GAME_PAGES})
  aumi_gzip(${CMAKE_CURRENT_SOURCE_DIR}/docs/man/${page} ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.gz)
endforeach()
if(AUMI_EVAL)
  aumi_gzip(${CMAKE_CURRENT_SOURCE_DIR}/docs/man/aumi-eval.1
            ${CMAKE_CURRENT_BINARY_DIR}/man/aumi-eval.1.gz)
endif()
aumi_gzip(${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog
          ${CMAKE_CURRENT_BINARY_DIR}/installed/changelog.gz)
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/man)
add_custom_target(gzipped ALL DEPENDS ${AUMI_GZIPPED})

install(TARGETS aumi aumi-init RUNTIME DESTINATION ${AUMI_GAMES_BINDIR})
install(PROGRAMS ${CMAKE_CURRENT_BINARY_DIR}/installed/aumi-play DESTINATION ${AUMI_GAMES_BINDIR})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/AUMI.TXT DESTINATION ${AUMI_GAMES_DATADIR})
foreach(page ${AUMI_GAME_PAGES})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
endforeach()
if(AUMI_EVAL)
  install(TARGETS aumi-eval RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/man/aumi-eval.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES docs/examples/protocol.toml DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
endif()
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/installed/aumi.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/copyright ${CMAKE_CURRENT_BINARY_DIR}/installed/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
