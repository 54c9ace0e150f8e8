# Writes the leaderboard page's own files into one C++ source at build time, so the server needs
# nothing from disk to serve them: the style sheet (a string, its hash goes into the page's
# security policy) and the game's typeface (bytes, served at /web/comfortaa-bold.ttf).
#   cmake -DCSS=page.css -DFONT=Comfortaa-Bold.ttf -DOUT=web_assets.cpp -P embed.cmake
file(READ "${CSS}" css)
if(css MATCHES "\\)dorvcss\"")
  message(FATAL_ERROR "${CSS} holds the raw string's end marker")
endif()
set(bytes "")
if(EXISTS "${FONT}")
  file(READ "${FONT}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
else()
  message(WARNING "${FONT} not found: the page falls back to the browser's own fonts")
endif()
file(WRITE "${OUT}.tmp"
  "// Made by src/server/web/embed.cmake from ${CSS} and ${FONT}; do not edit.\n"
  "#include \"server/web/web_assets.h\"\n"
  "namespace server::web {\n"
  "const char* PageCss() { return R\"dorvcss(${css})dorvcss\"; }\n"
  "static const unsigned char kFont[] = {${bytes} 0};\n"
  "std::string_view FontTtf() { return {reinterpret_cast<const char*>(kFont), sizeof kFont - 1}; }\n"
  "}  // namespace server::web\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
