# System libraries, all from Debian packages (scripts/install.sh installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
# The tests' framework (scripts/install_test_tools.sh): without it only the
# application and its tools are configured, as scripts/run.sh builds them.
find_package(GTest)
find_package(OpenSSL 3 REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(spdlog REQUIRED)
find_package(CURL REQUIRED)
pkg_check_modules(GMIME REQUIRED IMPORTED_TARGET gmime-3.0)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(GTK3 IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(LIBNOTIFY IMPORTED_TARGET libnotify)
