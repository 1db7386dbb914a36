# Every outside library comes from Debian's packages (tools/packages.txt).
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
# The display-identity layer reads XRandR directly: SDL does not expose output ids or EDIDs.
pkg_check_modules(XRANDR REQUIRED IMPORTED_TARGET xrandr x11)
pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET epoxy)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
pkg_check_modules(KISSFFT REQUIRED IMPORTED_TARGET kissfft-float)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswresample libswscale)
pkg_check_modules(SQLITE REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(CRYPTO REQUIRED IMPORTED_TARGET libcrypto)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
# Radio stations' MP3 is decoded by libmpg123 in feed mode; their AAC by libavcodec.
pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)
pkg_check_modules(OPENSSL REQUIRED IMPORTED_TARGET openssl)
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
# imgui_freetype inside Debian's imgui library needs FreeType; fontconfig finds the faces, GIO reads the desktop's text settings.
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
# Text layers are shaped with HarfBuzz over FreeType faces.
pkg_check_modules(HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz)
# Wherever the imgui library lands on a link line, FreeType follows it.
target_link_libraries(PkgConfig::IMGUI INTERFACE PkgConfig::FREETYPE)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
# Imported media are inspected from their headers: JPEG and EXIF, GIF, HEIC.
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(GIF REQUIRED IMPORTED_TARGET libgif)
pkg_check_modules(EXIF REQUIRED IMPORTED_TARGET libexif)
pkg_check_modules(HEIF REQUIRED IMPORTED_TARGET libheif)
# The visual library draws its preview pictures with Cairo.
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
# Portable Craft packages are pax tar + gzip.
pkg_check_modules(ARCHIVE REQUIRED IMPORTED_TARGET libarchive)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(RTMIDI REQUIRED IMPORTED_TARGET rtmidi)
# The MIDI tests' probe controllers are JACK clients of their own.
pkg_check_modules(JACK REQUIRED IMPORTED_TARGET jack)
# libastcenc ships a CMake package, no pkg-config file.
find_package(astcenc REQUIRED CONFIG)
if(VELORAMA_BUILD_TESTS)
    find_package(GTest REQUIRED)
    include(GoogleTest)
endif()
if(VELORAMA_BUILD_BENCHMARKS)
    find_package(benchmark REQUIRED)
endif()
