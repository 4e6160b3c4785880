# Builds the page with Vite into build/web, which the shell embeds.

find_program(KAVRI_NPM npm REQUIRED)
if(NOT EXISTS ${CMAKE_SOURCE_DIR}/node_modules/.package-lock.json)
  message(FATAL_ERROR "The web page's packages are not installed: run `npm ci` in ${CMAKE_SOURCE_DIR} "
                      "(scripts/setup.sh does), or configure with -DKAVRI_WEB=OFF.")
endif()

set(KAVRI_WEB_OUT ${CMAKE_BINARY_DIR}/web)
file(GLOB_RECURSE kavri_web_sources CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/web/*.ts ${CMAKE_SOURCE_DIR}/web/*.tsx ${CMAKE_SOURCE_DIR}/web/*.html
  ${CMAKE_SOURCE_DIR}/web/*.css ${CMAKE_SOURCE_DIR}/web/*.json ${CMAKE_SOURCE_DIR}/web/*.png
  ${CMAKE_SOURCE_DIR}/web/*.svg)
list(FILTER kavri_web_sources EXCLUDE REGEX "\\.test\\.tsx?$")

add_custom_command(
  OUTPUT ${KAVRI_WEB_OUT}/index.html
  COMMAND ${CMAKE_COMMAND} -E env KAVRI_WEB_OUT=${KAVRI_WEB_OUT} ${KAVRI_NPM} run --silent build
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  DEPENDS ${kavri_web_sources}
          ${CMAKE_SOURCE_DIR}/package.json ${CMAKE_SOURCE_DIR}/package-lock.json
          ${CMAKE_SOURCE_DIR}/vite.config.ts ${CMAKE_SOURCE_DIR}/tsconfig.json
  COMMENT "Building the web page"
  VERBATIM)
add_custom_target(kavri_web ALL DEPENDS ${KAVRI_WEB_OUT}/index.html)
