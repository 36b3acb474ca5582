# The Debian package (make deb): CPack's DEB generator on what `install`
# puts in place, configured with CMAKE_INSTALL_PREFIX=/usr.

# The package that holds a library loaded with dlopen, found through the
# file the library's name leads to; `fallback` where dpkg knows none.
function(aumi_package_of soname fallback out)
  set(result ${fallback})
  execute_process(COMMAND /sbin/ldconfig -p OUTPUT_VARIABLE cache ERROR_QUIET)
  string(REGEX MATCH "${soname} \\([^)]*\\) => ([^\n]+)" found "${cache}")
  if(found)
    execute_process(COMMAND dpkg-query -S ${CMAKE_MATCH_1} OUTPUT_VARIABLE owner
                    RESULT_VARIABLE rc ERROR_QUIET)
    if(rc EQUAL 0 AND owner MATCHES "^([^:, ]+)")
      set(result ${CMAKE_MATCH_1})
    endif()
  endif()
  set(${out} ${result} PARENT_SCOPE)
endfunction()
aumi_package_of(libSDL2-2.0.so.0 libsdl2-2.0-0 AUMI_SDL_PACKAGE)
aumi_package_of(libcups.so.2 libcups2 AUMI_CUPS_PACKAGE)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME aumi)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The AUMI developers")
set(CPACK_PACKAGE_CONTACT "The AUMI developers <aumi@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "${AUMI_SDL_PACKAGE}, ${AUMI_CUPS_PACKAGE}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "text-mode exercise for training presumed psi abilities")
# The synopsis is the summary; CPack indents these lines and turns the empty
# ones into paragraph breaks.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "AUMI is a full-screen program for Linux terminals for people who want to
test and train presumed psychic (psi) abilities: runs of 20, 30 or 40
guesses at which of four coloured boxes is the random target, in ESP mode
(the target is drawn before the guess) or PK mode (drawn as the key press
is read). User runs are saved with their scores and every trial, and can
be printed as a mail-in report with statistics against chance.

The package holds aumi, aumi-init (makes and checks the data file),
aumi-play (starts AUMI in the player's own folder, also from the desktop
menu) and aumi-eval, the evaluator's tool that tests printouts and trial
records against chance.

SDL2 and libcups are recommended, not required: aumi loads them only when
it plays a tone or prints through CUPS, and without them it sounds the
terminal's bell and prints to a file or a command.")
include(CPack)
