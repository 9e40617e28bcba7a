# Generates the compiled application configuration, its access table and the
# local assets from the files in config/ and dist-stub/. Sets
# QUENNET_GENERATED_SOURCES for quennet_core.
set(QUENNET_CONFIG_DIR ${CMAKE_SOURCE_DIR}/config)
set(QUENNET_GEN_DIR ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${QUENNET_GEN_DIR})

# The resolver runs on the build machine.
add_executable(quennet_config_gen
  ${QUENNET_CONFIG_DIR}/generator/main.cpp
  ${QUENNET_CONFIG_DIR}/generator/resolve.cpp
  ${QUENNET_CONFIG_DIR}/generator/emit.cpp)
target_link_libraries(quennet_config_gen PRIVATE nlohmann_json::nlohmann_json)

file(GLOB QUENNET_GRANTS CONFIGURE_DEPENDS ${QUENNET_CONFIG_DIR}/grants/*.json)
set(QUENNET_CORE_DEFAULTS ${CMAKE_SOURCE_DIR}/webview-layer/permissions/core_defaults.json)
set(grant_args "")
foreach(g ${QUENNET_GRANTS})
  list(APPEND grant_args --grant ${g})
endforeach()

set(QUENNET_CONFIG_SRC ${QUENNET_GEN_DIR}/app_config_data.cpp)
add_custom_command(
  OUTPUT ${QUENNET_CONFIG_SRC}
  COMMAND quennet_config_gen
    --app ${QUENNET_CONFIG_DIR}/app.json
    --manifest ${QUENNET_CONFIG_DIR}/permissions/app.json
    --core-defaults ${QUENNET_CORE_DEFAULTS}
    ${grant_args}
    --set web_host=${PELKO_WEB_HOST}
    --set other_site=${PELKO_OTHER_SITE}
    --set maker_domain=${PELKO_MAKER_DOMAIN}
    --set app_identifier=${PELKO_APP_IDENTIFIER}
    --out ${QUENNET_CONFIG_SRC}
  DEPENDS quennet_config_gen ${QUENNET_CONFIG_DIR}/app.json ${QUENNET_CONFIG_DIR}/permissions/app.json
    ${QUENNET_CORE_DEFAULTS} ${QUENNET_GRANTS} ${QUENNET_GEN_DIR}/build_settings.hpp
  COMMENT "Resolving the application configuration and access grants"
  VERBATIM)

# The local assets, stored brotli-compressed. -n: the output gets the time it
# is written, not the page's time cut to whole seconds (older than the page,
# which would make it again on every build).
find_program(BROTLI_TOOL brotli REQUIRED)
set(QUENNET_INDEX_BR ${QUENNET_GEN_DIR}/index.html.br)
add_custom_command(
  OUTPUT ${QUENNET_INDEX_BR}
  COMMAND ${BROTLI_TOOL} -q 11 -f -n -o ${QUENNET_INDEX_BR} ${CMAKE_SOURCE_DIR}/dist-stub/index.html
  DEPENDS ${CMAKE_SOURCE_DIR}/dist-stub/index.html
  VERBATIM)
embed_text(QUENNET_INDEX_SRC ${QUENNET_INDEX_BR} asset_index_html_br)

set(QUENNET_GENERATED_SOURCES ${QUENNET_CONFIG_SRC} ${QUENNET_INDEX_SRC})
