# `cmake --install`: the three programs in bin/, their manual pages, and for
# the two windows the desktop entries, the icons of the hicolor theme and the
# MIME type of 1Cv7.MD, all under the usual GNU layout of the prefix. Nothing
# else is needed at run time: the window layouts, the glyphs and the built-in
# metadata stream are compiled into the programs, and Qt's translations are
# the system's.
include(GNUInstallDirs)

set(ERT_PACKAGE_NAME karvel-ostrina)
set(ERT_PACKAGE_MAINTAINER "Karvel and Ostrina developers <karvel-ostrina@users.noreply.invalid>"
    CACHE STRING "The package's maintainer, as in its control file and changelog")
set(ERT_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${ERT_PACKAGE_NAME})
find_program(ERT_GZIP gzip REQUIRED)

# Compressed as Debian ships documentation: the highest level, no name or
# time in the header, so that the same source gives the same bytes.
function(ert_gzip target input output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${ERT_GZIP} -9nc ${input} > ${output}
    DEPENDS ${input} VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${output})
endfunction()

install(TARGETS ertkit RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# ertkit(1) from its template and the program's own help texts.
set(ert_man_dir ${CMAKE_BINARY_DIR}/man)
add_custom_command(OUTPUT ${ert_man_dir}/ertkit.1
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ert_man_dir}
  COMMAND ertkit_manpage ${CMAKE_SOURCE_DIR}/docs/man/ertkit.1.in ${ert_man_dir}/ertkit.1
  DEPENDS ertkit_manpage ${CMAKE_SOURCE_DIR}/docs/man/ertkit.1.in VERBATIM)
set(ert_man_pages ${ert_man_dir}/ertkit.1)
if(ERT_GUI)
  foreach(program karvel ostrina)
    configure_file(${CMAKE_SOURCE_DIR}/docs/man/${program}.1 ${ert_man_dir}/${program}.1 COPYONLY)
    list(APPEND ert_man_pages ${ert_man_dir}/${program}.1)
  endforeach()
endif()
foreach(page ${ert_man_pages})
  get_filename_component(name ${page} NAME)
  ert_gzip(man_page_${name} ${page} ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

install(FILES ${CMAKE_SOURCE_DIR}/docs/copyright DESTINATION ${ERT_DOC_DIR})
configure_file(${CMAKE_SOURCE_DIR}/docs/changelog.in ${CMAKE_BINARY_DIR}/changelog @ONLY)
ert_gzip(changelog_gz ${CMAKE_BINARY_DIR}/changelog ${CMAKE_BINARY_DIR}/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${ERT_DOC_DIR})

if(ERT_GUI)
  install(TARGETS karvel ostrina RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/karvel.desktop
                ${CMAKE_SOURCE_DIR}/resources/desktop/ostrina.desktop
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/karvel-mime.xml
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/mime/packages RENAME karvel.xml)

  # The icons: the SVG as it is, and the PNG sizes drawn from it at build
  # time, so that they never differ from it.
  find_program(ERT_RSVG_CONVERT rsvg-convert REQUIRED)
  set(ert_icon_dir ${CMAKE_BINARY_DIR}/icons)
  set(ert_icons)
  foreach(program karvel ostrina)
    set(svg ${CMAKE_SOURCE_DIR}/resources/icons/${program}.svg)
    install(FILES ${svg} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps)
    foreach(size 32 48 64 128)
      set(png ${ert_icon_dir}/${size}x${size}/${program}.png)
      add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${ert_icon_dir}/${size}x${size}
        COMMAND ${ERT_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${svg}
        DEPENDS ${svg} VERBATIM)
      list(APPEND ert_icons ${png})
      install(FILES ${png}
              DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps)
    endforeach()
  endforeach()
  add_custom_target(icons ALL DEPENDS ${ert_icons})
endif()
