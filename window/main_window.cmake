# The main window's portable pieces: geometry rules, the start-page check, the page lifecycle,
# the handlers that carry out the navigation policy, and the app commands.
find_package(nlohmann_json REQUIRED)
add_library(tpn_window STATIC geometry.cc start_page.cc main_window.cc page_lifecycle.cc
                              navigation_handlers.cc app_commands.cc)
target_link_libraries(tpn_window PUBLIC tpn_app tpn_navigation tpn_webui tpn_url
                                        nlohmann_json::nlohmann_json)
