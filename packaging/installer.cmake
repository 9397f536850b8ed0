# What every package says about itself, and how the Windows installer is made. The build
# includes this before include(CPack), and so does the installer test, which makes the
# Windows installer on Linux from these same settings.
set(CPACK_PACKAGE_NAME lumora)
set(CPACK_PACKAGE_VENDOR "The Lumora authors")
set(CPACK_PACKAGE_CONTACT "The Lumora authors <lumora@example.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "courseware for the teacher-qualification examination")
set(CPACK_PACKAGE_HOMEPAGE_URL "${PROJECT_HOMEPAGE_URL}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Lumora")
set(CPACK_RESOURCE_FILE_LICENSE "${CMAKE_CURRENT_LIST_DIR}/../LICENSE")
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/")

# The Windows installer (NSIS), made from the script in nsis/: a 64-bit Unicode installer that
# installs into the 64-bit Program Files. CPack's own script makes a 32-bit ANSI one.
set(CPACK_MODULE_PATH "${CMAKE_CURRENT_LIST_DIR}/nsis")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_URL_INFO_ABOUT "${PROJECT_HOMEPAGE_URL}")
set(CPACK_NSIS_MUI_ICON "${CMAKE_CURRENT_LIST_DIR}/lumora.ico")
set(CPACK_NSIS_MUI_UNIICON "${CMAKE_CURRENT_LIST_DIR}/lumora.ico")
set(CPACK_NSIS_INSTALLED_ICON_NAME "bin\\\\lumora.exe")
# NSIS scripts are not read as UTF-8 by every NSIS version: the installer's own texts
# stay ASCII.
set(CPACK_NSIS_DISPLAY_NAME "Lumora")
set(CPACK_PACKAGE_EXECUTABLES lumora "Lumora")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_WIX_UPGRADE_GUID "6C1C3D2E-4F3B-4D5A-9E1F-2B7A8C9D0E1F")
set(CPACK_WIX_PRODUCT_ICON "${CMAKE_CURRENT_LIST_DIR}/lumora.ico")
