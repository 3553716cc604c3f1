# The application's icon: one SVG, and PNGs rendered from it at build time for
# the hicolor theme and for the window (as Qt resources).
set(ZRCART_APP_ID io.github.zrcart.zrcart)
set(ZRCART_ICON_SVG ${CMAKE_CURRENT_LIST_DIR}/${ZRCART_APP_ID}.svg)
set(ZRCART_ICON_SIZES 16 22 24 32 48 64 128 256)
set(ZRCART_ICON_DIR ${PROJECT_BINARY_DIR}/icons)
find_program(RSVG_CONVERT rsvg-convert REQUIRED)

# Sets OUT_VAR to the rendered PNGs (icons/NxN/<id>.png below the build folder);
# call it in the folder of the target that uses them.
function(zr_render_icons out_var)
  set(pngs)
  foreach(size IN LISTS ZRCART_ICON_SIZES)
    set(png ${ZRCART_ICON_DIR}/${size}x${size}/${ZRCART_APP_ID}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${ZRCART_ICON_DIR}/${size}x${size}
      COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${ZRCART_ICON_SVG}
      DEPENDS ${ZRCART_ICON_SVG}
      COMMENT "Rendering the ${size}x${size} icon"
      VERBATIM)
    list(APPEND pngs ${png})
  endforeach()
  set(${out_var} ${pngs} PARENT_SCOPE)
endfunction()
