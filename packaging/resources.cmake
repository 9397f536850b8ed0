# The platform's own description of a program file: on Windows a version resource and the
# icon Explorer shows, on macOS the bundle's Info.plist and its icon. Both carry the one
# version from project().
set(LUMORA_PACKAGING_DIR "${CMAKE_CURRENT_LIST_DIR}")

function(lumora_platform_resources target)
    if(WIN32)
        set(LUMORA_ICO "${LUMORA_PACKAGING_DIR}/lumora.ico")
        set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}.rc")
        configure_file("${LUMORA_PACKAGING_DIR}/lumora.rc.in" "${rc}" @ONLY)
        target_sources(${target} PRIVATE "${rc}")
    elseif(APPLE)
        set(icns "${LUMORA_PACKAGING_DIR}/lumora.icns")
        set_source_files_properties("${icns}" PROPERTIES MACOSX_PACKAGE_LOCATION Resources)
        target_sources(${target} PRIVATE "${icns}")
        set_target_properties(${target} PROPERTIES
            MACOSX_BUNDLE_INFO_PLIST "${LUMORA_PACKAGING_DIR}/Info.plist.in"
            MACOSX_BUNDLE_GUI_IDENTIFIER "${LUMORA_APP_ID}"
            MACOSX_BUNDLE_BUNDLE_NAME "Lumora"
            MACOSX_BUNDLE_ICON_FILE "lumora.icns"
            MACOSX_BUNDLE_SHORT_VERSION_STRING "${PROJECT_VERSION}"
            MACOSX_BUNDLE_BUNDLE_VERSION "${PROJECT_VERSION}"
            MACOSX_BUNDLE_COPYRIGHT "Copyright 2026 The Lumora authors")
    endif()
endfunction()
