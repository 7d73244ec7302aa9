# The Windows installer (cpack -G NSIS in the build folder): the program and the sample-database
# tool, the Qt, database and runtime DLLs they load (the list below, not the whole Qt), the icon,
# a Start-menu entry, and the engine configuration template for %ProgramData%.

set(BADGE_WIN_DEPS "" CACHE PATH "Qt, libpq and OpenSSL for mingw (tools/build-windows.sh)")
if(NOT BADGE_WIN_DEPS)
  message(FATAL_ERROR "BADGE_WIN_DEPS must name the mingw deps folder; tools/build-windows.sh does")
endif()

# A desk program: no console window behind it.
set_target_properties(Badge PROPERTIES WIN32_EXECUTABLE ON)

install(PROGRAMS $<TARGET_FILE:Badge> DESTINATION . RENAME ${BADGE_PACKAGE_NAME}.exe)
install(PROGRAMS $<TARGET_FILE:badge-sample-db> DESTINATION . RENAME ${BADGE_PACKAGE_NAME}-sample-db.exe)

# What the programs load, and nothing else of Qt: the modules they link, the Windows platform
# and style plugins, the two SQL drivers, libpq with OpenSSL for PostgreSQL over TLS, and the
# mingw runtime.
set(qt ${BADGE_WIN_DEPS}/qt6)
set(pq ${BADGE_WIN_DEPS}/pq-ssl)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
                OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(gcc_dir ${libgcc} DIRECTORY)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libwinpthread-1.dll
                OUTPUT_VARIABLE winpthread OUTPUT_STRIP_TRAILING_WHITESPACE)
set(BADGE_WIN_DLLS
    ${qt}/bin/Qt6Core.dll ${qt}/bin/Qt6Gui.dll ${qt}/bin/Qt6Widgets.dll ${qt}/bin/Qt6Sql.dll
    ${pq}/bin/libpq.dll ${pq}/bin/libssl-3-x64.dll ${pq}/bin/libcrypto-3-x64.dll
    ${gcc_dir}/libgcc_s_seh-1.dll ${gcc_dir}/libstdc++-6.dll
    ${winpthread})
set(BADGE_WIN_PLUGINS
    platforms/qwindows.dll styles/qwindowsvistastyle.dll
    sqldrivers/qsqlite.dll sqldrivers/qsqlpsql.dll)
foreach(dll ${BADGE_WIN_DLLS})
  if(NOT EXISTS ${dll})
    message(FATAL_ERROR "Missing from the deployment: ${dll}")
  endif()
endforeach()
install(FILES ${BADGE_WIN_DLLS} DESTINATION .)
foreach(plugin ${BADGE_WIN_PLUGINS})
  get_filename_component(folder ${plugin} DIRECTORY)
  install(FILES ${qt}/plugins/${plugin} DESTINATION ${folder})
endforeach()

# The icon, drawn from the one picture at build time, for the program, the installer and the
# Start menu.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(ICOTOOL icotool REQUIRED)
set(ico ${CMAKE_CURRENT_BINARY_DIR}/${BADGE_PACKAGE_NAME}.ico)
set(pngs)
foreach(size 16 32 48 256)
  set(png ${CMAKE_CURRENT_BINARY_DIR}/icon-${size}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png}
            ${CMAKE_CURRENT_SOURCE_DIR}/${BADGE_PACKAGE_NAME}.svg
    DEPENDS ${BADGE_PACKAGE_NAME}.svg VERBATIM)
  list(APPEND pngs ${png})
endforeach()
add_custom_command(OUTPUT ${ico} COMMAND ${ICOTOOL} -c -o ${ico} ${pngs} DEPENDS ${pngs} VERBATIM)
add_custom_target(badge_icon ALL DEPENDS ${ico})
set(rc ${CMAKE_CURRENT_BINARY_DIR}/badge-registration.rc)
file(WRITE ${rc} "1 ICON \"${ico}\"\n")
target_sources(Badge PRIVATE ${rc})
set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${ico})
add_dependencies(Badge badge_icon)
install(FILES ${ico} DESTINATION .)

# The template lands in %ProgramData% from the installer's own step below; a copy stays beside
# the program for reference.
install(FILES engine-windows.conf DESTINATION . RENAME engine.conf.template)

set(BADGE_PACKAGE_REVISION 0)
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-list --count HEAD
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE commits OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE git_result ERROR_QUIET)
  if(git_result EQUAL 0 AND commits MATCHES "^[0-9]+$")
    set(BADGE_PACKAGE_REVISION ${commits})
  endif()
endif()

set(CPACK_GENERATOR NSIS)
set(CPACK_PACKAGE_NAME ${BADGE_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION 1.0.${BADGE_PACKAGE_REVISION})
set(CPACK_PACKAGE_VENDOR "Badge Registration developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "records which badge card each member of staff holds")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Badge Registration")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "Badge Registration")
set(CPACK_PACKAGE_EXECUTABLES "${BADGE_PACKAGE_NAME};Badge Registration")
set(CPACK_STRIP_FILES ON)
# A 64-bit installer for a 64-bit program: the right Program Files and registry view, and it
# runs where only 64-bit programs run (wine64 without wine32, for one).
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_DISPLAY_NAME "Badge Registration")
set(CPACK_NSIS_PACKAGE_NAME "Badge Registration")
set(CPACK_NSIS_MUI_ICON ${ico})
set(CPACK_NSIS_MUI_UNIICON ${ico})
set(CPACK_NSIS_INSTALLED_ICON_NAME ${BADGE_PACKAGE_NAME}.exe)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# The engine configuration is shared by every account of the desk. An edited one is kept, on
# reinstallation and on removal, as the Debian package keeps its conffile. (Single quotes: CPack
# mangles double ones in these commands.)
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS [=[
  ReadEnvStr $0 ProgramData
  CreateDirectory '$0\badge-registration'
  IfFileExists '$0\badge-registration\engine.conf' +2 0
    CopyFiles /SILENT '$INSTDIR\engine.conf.template' '$0\badge-registration\engine.conf'
]=])
include(CPack)
