# Links of the client's URL scheme: the registrar's argument rule, the deep-link handler and
# the per-user scheme registration.
find_package(nlohmann_json 3 REQUIRED)
add_library(tpn_deeplink STATIC deep_link.cc scheme_registration.cc)
target_link_libraries(tpn_deeplink PUBLIC tpn_url tpn_app nlohmann_json::nlohmann_json)
