#The main window's portable pieces: geometry rules and the start-page check.
find_package(nlohmann_json REQUIRED)
    add_library(tpn_window STATIC geometry.cc start_page.cc main_window.cc)
        target_link_libraries(tpn_window PUBLIC tpn_app nlohmann_json::nlohmann_json)
