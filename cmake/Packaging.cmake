# Debian packages, made by CPack from the install rules below (scripts/package.sh):
#   dorv-lane     the game, its assets, desktop entry, hicolor icons, AppStream metainfo with a
#                 screenshot, and a man page made from --help
#   dorv-backend  the server, its systemd unit, the default settings and a man page
# The install rules are always there (cmake --install works in any build); the pictures, the
# man pages and CPack itself come with -DDORV_PACKAGING=ON, which needs help2man and Xvfb.
include(GNUInstallDirs)

option(DORV_PACKAGING "Make the icons, screenshot and man pages, and set up CPack for Debian packages" OFF)
set(DORV_HOMEPAGE "https://dorv-lane.example.org/" CACHE STRING "The game's home page, named in its AppStream metainfo")
set(DORV_SCREENSHOT_URL "${DORV_HOMEPAGE}screenshots/main.png" CACHE STRING
    "Where the screenshot shipped in /usr/share/dorv-lane/screenshots/main.png is published")

# The reverse-DNS name desktops and software centres know the game by (its desktop entry and
# metainfo are named after it). Like the home page, it belongs to the domain of whoever
# publishes the game: the default is a placeholder under example.org.
set(DORV_APP_ID "org.example.dorvlane" CACHE STRING "The game's desktop and AppStream id")

set(DORV_PKG_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(DORV_GEN_DIR ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${DORV_GEN_DIR})

# --- the game ------------------------------------------------------------------------------
# Debian keeps games in /usr/games and their data in /usr/share; the game looks for its assets
# next to itself, then in ../share/dorv-lane/assets, then in /usr/share/dorv-lane/assets.
install(TARGETS dorv-lane RUNTIME DESTINATION games COMPONENT game)
install(FILES ${CMAKE_SOURCE_DIR}/assets/gameplay_config.json ${CMAKE_SOURCE_DIR}/assets/boards.json
              ${CMAKE_SOURCE_DIR}/assets/remote_config.json
              ${CMAKE_SOURCE_DIR}/assets/ads_id_admob1.json ${CMAKE_SOURCE_DIR}/assets/ads_id_admob2.json
        DESTINATION ${CMAKE_INSTALL_DATADIR}/dorv-lane/assets COMPONENT game)
install(FILES ${CMAKE_SOURCE_DIR}/samples/game.txt DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/dorv-lane/examples
        COMPONENT game)
install(FILES ${DORV_PKG_DIR}/dorv-lane.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        RENAME ${DORV_APP_ID}.desktop COMPONENT game)
configure_file(${DORV_PKG_DIR}/dorv-lane.metainfo.xml.in ${DORV_GEN_DIR}/${DORV_APP_ID}.metainfo.xml @ONLY)
install(FILES ${DORV_GEN_DIR}/${DORV_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT game)

# --- the server ----------------------------------------------------------------------------
install(TARGETS dorv-backend RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT backend)
# Bookworm's systemd reads units shipped by packages from /lib/systemd/system.
install(FILES ${DORV_PKG_DIR}/dorv-backend.service DESTINATION /lib/systemd/system COMPONENT backend)
# The settings hold a database password when there is one: the package's postinst makes the
# file readable by the service's group only (0640 root:dorv-backend).
install(FILES ${DORV_PKG_DIR}/dorv-backend.conf ${CMAKE_SOURCE_DIR}/assets/remote_config.json
        DESTINATION /etc/dorv-backend COMPONENT backend)

# --- both: copyright and changelog ---------------------------------------------------------
configure_file(${DORV_PKG_DIR}/changelog.in ${DORV_GEN_DIR}/changelog @ONLY)
foreach(pkg IN ITEMS dorv-lane dorv-backend)
  if(pkg STREQUAL "dorv-lane")
    set(comp game)
  else()
    set(comp backend)
  endif()
  install(FILES ${DORV_PKG_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${pkg} COMPONENT ${comp})
endforeach()

if(NOT DORV_PACKAGING)
  return()
endif()

# A packaged game finds its assets beside its installed self: it must not look into the
# checkout it was built from, which the machines it is installed on do not have.
foreach(prop IN ITEMS COMPILE_DEFINITIONS INTERFACE_COMPILE_DEFINITIONS)
  get_target_property(defs dorv_engine ${prop})
  list(FILTER defs EXCLUDE REGEX "^DORV_SOURCE_DIR=")
  set_target_properties(dorv_engine PROPERTIES ${prop} "${defs}")
endforeach()

find_program(DORV_HELP2MAN help2man REQUIRED)
find_program(DORV_XVFB_RUN xvfb-run REQUIRED)
find_program(DORV_GZIP gzip REQUIRED)

# The icons: the game's own logo, drawn by its procedural art.
add_executable(dorv-make-icons ${DORV_PKG_DIR}/make_icons.cpp)
target_link_libraries(dorv-make-icons PRIVATE dorv_game PkgConfig::CAIRO)
set(DORV_ICON_SIZES 16 22 24 32 48 64 128 256 512)
set(icon_outputs)
foreach(s IN LISTS DORV_ICON_SIZES)
  list(APPEND icon_outputs ${DORV_GEN_DIR}/icons/${s}x${s}/apps/dorv-lane.png)
endforeach()
add_custom_command(OUTPUT ${icon_outputs}
  COMMAND dorv-make-icons ${DORV_GEN_DIR}/icons
  DEPENDS dorv-make-icons
  COMMENT "Drawing the game's icons")

# The screenshot of the metainfo: the installed game's first seconds under Xvfb, in a data
# folder of its own.
add_custom_command(OUTPUT ${DORV_GEN_DIR}/screenshot.png
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${DORV_GEN_DIR}/shot-data
  COMMAND ${DORV_XVFB_RUN} -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:dorv-lane>
          --data-dir ${DORV_GEN_DIR}/shot-data --seed 3 --script ${CMAKE_SOURCE_DIR}/samples/game.txt
          --screenshot ${DORV_GEN_DIR}/screenshot.png --screenshot-at 6 --seconds 6.5
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${DORV_GEN_DIR}/shot-data
  DEPENDS dorv-lane ${CMAKE_SOURCE_DIR}/samples/game.txt
  COMMENT "Taking the game's screenshot under Xvfb")

# Man pages from --help, compressed as Debian wants them (gzip -9n: no name or time inside).
add_custom_command(OUTPUT ${DORV_GEN_DIR}/dorv-lane.6.gz
  COMMAND ${DORV_HELP2MAN} --no-info --section 6 --version-string=${PROJECT_VERSION}
          --name "a casual 3D merge puzzle" --include ${DORV_PKG_DIR}/dorv-lane.h2m
          --output ${DORV_GEN_DIR}/dorv-lane.6 $<TARGET_FILE:dorv-lane>
  COMMAND ${DORV_GZIP} -9nf ${DORV_GEN_DIR}/dorv-lane.6
  DEPENDS dorv-lane ${DORV_PKG_DIR}/dorv-lane.h2m
  COMMENT "Writing the game's man page")
add_custom_command(OUTPUT ${DORV_GEN_DIR}/dorv-backend.1.gz
  COMMAND ${DORV_HELP2MAN} --no-info --section 1 --version-string=${PROJECT_VERSION}
          --name "the Dorv Lane online services over HTTP" --include ${DORV_PKG_DIR}/dorv-backend.h2m
          --output ${DORV_GEN_DIR}/dorv-backend.1 $<TARGET_FILE:dorv-backend>
  COMMAND ${DORV_GZIP} -9nf ${DORV_GEN_DIR}/dorv-backend.1
  DEPENDS dorv-backend ${DORV_PKG_DIR}/dorv-backend.h2m
  COMMENT "Writing the server's man page")
add_custom_command(OUTPUT ${DORV_GEN_DIR}/changelog.gz
  COMMAND ${DORV_GZIP} -9nc ${DORV_GEN_DIR}/changelog > ${DORV_GEN_DIR}/changelog.gz
  DEPENDS ${DORV_GEN_DIR}/changelog)
add_custom_target(dorv-package-files ALL DEPENDS ${icon_outputs} ${DORV_GEN_DIR}/screenshot.png
  ${DORV_GEN_DIR}/dorv-lane.6.gz ${DORV_GEN_DIR}/dorv-backend.1.gz ${DORV_GEN_DIR}/changelog.gz)

foreach(s IN LISTS DORV_ICON_SIZES)
  install(FILES ${DORV_GEN_DIR}/icons/${s}x${s}/apps/dorv-lane.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${s}x${s}/apps COMPONENT game)
endforeach()
install(FILES ${DORV_GEN_DIR}/screenshot.png DESTINATION ${CMAKE_INSTALL_DATADIR}/dorv-lane/screenshots
        RENAME main.png COMPONENT game)
install(FILES ${DORV_GEN_DIR}/dorv-lane.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6 COMPONENT game)
install(FILES ${DORV_GEN_DIR}/dorv-backend.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT backend)
install(FILES ${DORV_GEN_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/dorv-lane COMPONENT game)
install(FILES ${DORV_GEN_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/dorv-backend COMPONENT backend)

# --- CPack ---------------------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dorv-lane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Dorv Lane authors <dorv-lane@example.org>")
set(CPACK_PACKAGE_VENDOR "The Dorv Lane authors")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL game backend)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${DORV_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_GAME_PACKAGE_NAME dorv-lane)
set(CPACK_DEBIAN_GAME_PACKAGE_SECTION games)
# The fonts the procedural art draws its letters with, and the software GL driver for machines
# without a GPU driver of their own.
set(CPACK_DEBIAN_GAME_PACKAGE_DEPENDS "fonts-dejavu-core, fonts-comfortaa, libgl1-mesa-dri")
# Emoji in players' names in colour (without it they are drawn in one colour, or as boxes).
set(CPACK_DEBIAN_GAME_PACKAGE_RECOMMENDS "fonts-noto-color-emoji")
# The first line is the synopsis; CPack indents the lines after it.
set(CPACK_COMPONENT_GAME_DESCRIPTION "casual 3D merge puzzle
Drag the numbered cube on the launcher sideways and let go: it is pushed down
the lane into the heap. Equal cubes that touch merge into one of double value,
which jumps towards another cube of that value; quick merges form combos;
bombs and hearts are items; cubes resting at the red line end the game.")

set(CPACK_DEBIAN_BACKEND_PACKAGE_NAME dorv-backend)
set(CPACK_DEBIAN_BACKEND_PACKAGE_SECTION net)
set(CPACK_DEBIAN_BACKEND_PACKAGE_DEPENDS "adduser")
set(CPACK_COMPONENT_BACKEND_DESCRIPTION "online services for Dorv Lane
The social network login, leaderboards and remote configuration of the game
Dorv Lane as an HTTP/JSON server on SQLite or PostgreSQL, with a leaderboard
web page. Runs under systemd as its own system user, with its data in
/var/lib/dorv-backend and its settings in /etc/dorv-backend.")
configure_file(${DORV_PKG_DIR}/conffiles.in ${DORV_GEN_DIR}/conffiles @ONLY)
set(CPACK_DEBIAN_BACKEND_PACKAGE_CONTROL_EXTRA
    ${DORV_GEN_DIR}/conffiles ${DORV_PKG_DIR}/postinst ${DORV_PKG_DIR}/prerm ${DORV_PKG_DIR}/postrm)
set(CPACK_DEBIAN_BACKEND_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
