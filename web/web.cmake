# The runtime built to WebAssembly with emscripten (`make web`): korvrt.js and
# korvrt.wasm in the build directory, run by a page or by node (tests/web).
# SDL 1.2 is the desktop's own, compiled from Debian's source with its dummy
# video driver (tools/setup-deps --web), so surfaces, blits, palettes and keys
# behave as on the desktop; web/sdl_web.cpp shows the display in the page's
# canvas and gives SDL the browser's input. zlib and SQLite are compiled here
# from their Debian sources. A page cannot open shared libraries: those it has
# are linked in (runtime/library.h), the others are refused by name at their
# first use with the library message ("not available in a web page").

find_package(BISON 3.8 REQUIRED)

# Not emscripten's own SDL (its headers are of SDL 1.3 and its surfaces are
# canvases): the desktop's SDL 1.2, below.
add_compile_options(-sUSE_SDL=0)

# wasm has no 80-bit type: long double is a 128-bit type computed in software.
set(KORVO_WEB_NUMBER long CACHE STRING "The web build's number type: long (long double) or double")
if(KORVO_WEB_NUMBER STREQUAL "double")
    add_compile_definitions(KORVO_DOUBLE_NUMBER)
elseif(NOT KORVO_WEB_NUMBER STREQUAL "long")
    message(FATAL_ERROR "KORVO_WEB_NUMBER is double or long, not ${KORVO_WEB_NUMBER}")
endif()

set(KORVO_WEB_DEPS "${CMAKE_BINARY_DIR}/deps" CACHE PATH "The libraries' sources fetched and built by tools/setup-deps --web")
if(NOT EXISTS "${KORVO_WEB_DEPS}/zlib/inflate.c")
    message(FATAL_ERROR "zlib's sources are missing from ${KORVO_WEB_DEPS}: run tools/setup-deps --web ${KORVO_WEB_DEPS}")
endif()

# zlib: the files behind raw inflate and the checksums the zip reader uses.
set(ZLIB_DIR "${KORVO_WEB_DEPS}/zlib")
add_library(korvo_zlib STATIC
    ${ZLIB_DIR}/adler32.c ${ZLIB_DIR}/crc32.c ${ZLIB_DIR}/inffast.c ${ZLIB_DIR}/inflate.c
    ${ZLIB_DIR}/inftrees.c ${ZLIB_DIR}/zutil.c ${ZLIB_DIR}/deflate.c ${ZLIB_DIR}/trees.c)
target_include_directories(korvo_zlib SYSTEM PUBLIC ${ZLIB_DIR})
target_compile_options(korvo_zlib PRIVATE -O2 -w)

# SQLite from the single-file form setup-deps makes of its sources.
set(SQLITE_DIR "${KORVO_WEB_DEPS}/sqlite")
if(EXISTS "${SQLITE_DIR}/sqlite3.c")
    add_library(korvo_sqlite STATIC ${SQLITE_DIR}/sqlite3.c)
    target_include_directories(korvo_sqlite SYSTEM PUBLIC ${SQLITE_DIR})
    # One thread, no extensions loaded from files, no large file tricks a page lacks.
    target_compile_definitions(korvo_sqlite PRIVATE SQLITE_THREADSAFE=0 SQLITE_OMIT_LOAD_EXTENSION SQLITE_OMIT_WAL=1)
    target_compile_options(korvo_sqlite PRIVATE -O2 -w)
    set(KORVO_WEB_SQLITE ON)
endif()

# SDL 1.2 itself, built by setup-deps with emscripten.
set(KORVO_SDL "${KORVO_WEB_DEPS}/sdl")
if(NOT EXISTS "${KORVO_SDL}/lib/libSDL.a")
    message(FATAL_ERROR "SDL is missing from ${KORVO_WEB_DEPS}: run tools/setup-deps --web ${KORVO_WEB_DEPS}")
endif()

# TrueType text, the rotozoom of SDL_gfx and picture files (SDL_image, with
# libpng), from their sources over that SDL.
foreach(dep freetype/lib/libfreetype.a sdl_ttf/SDL_ttf.c sdl_gfx/SDL_rotozoom.c sdl_image/IMG.c libpng/pnglibconf.h)
    if(NOT EXISTS "${KORVO_WEB_DEPS}/${dep}")
        message(FATAL_ERROR "${dep} is missing from ${KORVO_WEB_DEPS}: run tools/setup-deps --web ${KORVO_WEB_DEPS}")
    endif()
endforeach()
set(PNG_DIR ${KORVO_WEB_DEPS}/libpng)
add_library(korvo_png STATIC ${PNG_DIR}/png.c ${PNG_DIR}/pngerror.c ${PNG_DIR}/pngget.c ${PNG_DIR}/pngmem.c
    ${PNG_DIR}/pngpread.c ${PNG_DIR}/pngread.c ${PNG_DIR}/pngrio.c ${PNG_DIR}/pngrtran.c ${PNG_DIR}/pngrutil.c
    ${PNG_DIR}/pngset.c ${PNG_DIR}/pngtrans.c ${PNG_DIR}/pngwio.c ${PNG_DIR}/pngwrite.c ${PNG_DIR}/pngwtran.c
    ${PNG_DIR}/pngwutil.c)
target_include_directories(korvo_png SYSTEM PUBLIC ${PNG_DIR})
target_compile_options(korvo_png PRIVATE -O2 -w)
target_link_libraries(korvo_png PUBLIC korvo_zlib)
file(GLOB IMAGE_SOURCES ${KORVO_WEB_DEPS}/sdl_image/IMG*.c)
add_library(korvo_sdlextra STATIC ${KORVO_WEB_DEPS}/sdl_ttf/SDL_ttf.c ${KORVO_WEB_DEPS}/sdl_gfx/SDL_rotozoom.c
    ${IMAGE_SOURCES})
target_include_directories(korvo_sdlextra SYSTEM PUBLIC ${KORVO_WEB_DEPS}/sdl_ttf ${KORVO_WEB_DEPS}/sdl_gfx
    ${KORVO_WEB_DEPS}/sdl_image ${KORVO_SDL}/include/SDL ${KORVO_WEB_DEPS}/freetype/include/freetype2)
# The picture formats that need no further library, and PNG.
target_compile_definitions(korvo_sdlextra PRIVATE LOAD_BMP LOAD_GIF LOAD_LBM LOAD_PCX LOAD_PNG LOAD_PNM LOAD_TGA
    LOAD_XCF LOAD_XPM LOAD_XV)
target_compile_options(korvo_sdlextra PRIVATE -O2 -w)
target_link_libraries(korvo_sdlextra PUBLIC ${KORVO_WEB_DEPS}/freetype/lib/libfreetype.a korvo_png)

# The declarations of the libraries a page does not have, from the build
# machine's own headers: their tables are declared from them and never filled.
set(HOST_HEADERS "${CMAKE_BINARY_DIR}/host-include")
file(MAKE_DIRECTORY ${HOST_HEADERS})
foreach(header /usr/include/SDL/SDL_net.h /usr/include/SDL/SDL_mixer.h
        /usr/include/smpeg /usr/include/FLAC /usr/include/nlohmann)
    if(NOT EXISTS ${header})
        message(FATAL_ERROR "${header} is missing: run tools/setup-deps")
    endif()
    file(COPY ${header} DESTINATION ${HOST_HEADERS})
endforeach()
if(NOT KORVO_WEB_SQLITE)
    file(COPY /usr/include/sqlite3.h DESTINATION ${HOST_HEADERS})
endif()

file(GLOB_RECURSE KORVO_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/src/*.cpp ${CMAKE_SOURCE_DIR}/src/*.c)
list(REMOVE_ITEM KORVO_SOURCES ${CMAKE_SOURCE_DIR}/src/app/main.cpp)
bison_target(KorvoGrammar ${CMAKE_SOURCE_DIR}/src/language/grammar.y ${CMAKE_BINARY_DIR}/grammar.tab.cpp
    DEFINES_FILE ${CMAKE_BINARY_DIR}/grammar.tab.h
    COMPILE_FLAGS "-Wall -Wno-yacc")
list(APPEND KORVO_SOURCES ${BISON_KorvoGrammar_OUTPUTS})
set_source_files_properties(${BISON_KorvoGrammar_OUTPUTS} PROPERTIES COMPILE_OPTIONS -Wno-error)
include(${CMAKE_SOURCE_DIR}/tools/embedded-texts.cmake)

# What the page adds to SDL: the canvas, the browser's input, waiting.
file(GLOB KORVO_WEB_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/*.cpp)

add_library(korvo STATIC ${KORVO_SOURCES} ${KORVO_WEB_SOURCES})
target_include_directories(korvo PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR})
target_include_directories(korvo BEFORE PUBLIC ${CMAKE_SOURCE_DIR}/web/include)
# SDL 1.2's headers are found as <SDL.h>, as on the desktop.
target_include_directories(korvo SYSTEM PUBLIC ${KORVO_SDL}/include/SDL ${HOST_HEADERS} ${HOST_HEADERS}/smpeg)
# The builtin table's compile-time checks take more steps than clang allows by default.
target_compile_options(korvo PRIVATE ${KORVO_WARNINGS} -fconstexpr-steps=50000000)
target_link_libraries(korvo PUBLIC korvo_zlib korvo_sdlextra ${KORVO_SDL}/lib/libSDL.a)
if(KORVO_WEB_SQLITE)
    target_compile_definitions(korvo PUBLIC KORVO_WEB_SQLITE)
    target_link_libraries(korvo PUBLIC korvo_sqlite)
endif()

add_executable(korvrt ${CMAKE_SOURCE_DIR}/src/app/main.cpp)
target_compile_options(korvrt PRIVATE ${KORVO_WARNINGS})
target_link_libraries(korvrt PRIVATE korvo)
set(KORVO_WEB_LINK_FLAGS
    # The evaluator sizes its nesting for an 8 MiB stack.
    -sTOTAL_STACK=16777216 -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=67108864
    # Files: the packaged program and what it writes, in memory for the session.
    -sFORCE_FILESYSTEM=1 -sUSE_SDL=0
    -sEXPORTED_RUNTIME_METHODS=FS,ENV,callMain
    -sEXIT_RUNTIME=1
    # Waiting returns to the browser and resumes where it stopped: the
    # program's own loops run without freezing the page.
    -sASYNCIFY=1 -sASYNCIFY_STACK_SIZE=1048576 -sASYNCIFY_IMPORTS=[waitForNextFrame,emscripten_sleep]
    ${KORVO_WEB_EXTRA_LINK_FLAGS})
target_link_options(korvrt PRIVATE ${KORVO_WEB_LINK_FLAGS})
set_target_properties(korvrt PROPERTIES SUFFIX ".js")

# Tests: `make test-web`. The page is bound by the native build's korvbind.
set(KORVO_NATIVE_BUILD "${CMAKE_SOURCE_DIR}/build" CACHE PATH "The native build whose korvbind binds the test page")
enable_testing()
add_test(NAME web.programs
    COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/web/test_programs.py $<TARGET_FILE:korvrt>
        ${CMAKE_SOURCE_DIR} ${KORVO_WEB_NUMBER})
set_tests_properties(web.programs PROPERTIES TIMEOUT 600)
# The demo game in headless Chromium (skipped without chromium or playwright-core).
add_test(NAME web.page
    COMMAND node ${CMAKE_SOURCE_DIR}/tests/web/test_page.js ${KORVO_NATIVE_BUILD}/korvbind $<TARGET_FILE:korvrt>
        ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/page-test)
set_tests_properties(web.page PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77
    ENVIRONMENT "NODE_PATH=${CMAKE_BINARY_DIR}/node/node_modules")
