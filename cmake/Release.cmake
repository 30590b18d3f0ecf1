# `make release` (the target release): the app folder as `make install` lays it out, packed
# with its signed update description into <build>/release/downloads/, the folder a web server
# publishes as the site's /downloads/. Signed with the same key as the pack index.
set(COGWRIGHT_RELEASE_DIR ${CMAKE_BINARY_DIR}/release)
set(release_description ${COGWRIGHT_RELEASE_DIR}/downloads/linux.json)
set(release_inputs cogwright-engine cogwright-publish ${CMAKE_BINARY_DIR}/app.json ${COGWRIGHT_PRIVATE_KEY_FILE})
if(TARGET cogwright_catalogue)
  list(APPEND release_inputs ${COGWRIGHT_RESOURCES_DIR}/packs/index.json)
endif()
# The desktop app goes into bin/ beside the engine once it is built.
if(TARGET cogwright)
  list(APPEND release_inputs cogwright)
endif()

add_custom_command(
  OUTPUT ${release_description}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${COGWRIGHT_RELEASE_DIR}
  COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${COGWRIGHT_RELEASE_DIR}/app
  COMMAND cogwright-publish release --key ${COGWRIGHT_PRIVATE_KEY_FILE}
          ${COGWRIGHT_RELEASE_DIR}/app/Cogwright ${COGWRIGHT_RELEASE_DIR}/downloads
  DEPENDS ${release_inputs}
  COMMENT "Releasing the app folder into ${COGWRIGHT_RELEASE_DIR}/downloads"
  VERBATIM)
add_custom_target(release DEPENDS ${release_description})
foreach(target IN ITEMS cogwright_catalogue cogwright)
  if(TARGET ${target})
    add_dependencies(release ${target})
  endif()
endforeach()
