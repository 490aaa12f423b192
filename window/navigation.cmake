# The navigation policy (decisions as values) and the Google sign-in hand-off.
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
add_library(tpn_navigation STATIC navigation.cc google_signin.cc)
target_link_libraries(tpn_navigation PUBLIC tpn_url tpn_app PkgConfig::SODIUM)
