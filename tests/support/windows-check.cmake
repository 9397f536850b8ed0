# The Windows type check: every source file of the tree's targets compiled for Windows with
# mingw-w64, syntax only, with its target's own definitions and include folders, against the
# system's Qt headers with Qt's win32-g++ mkspec in place of the Linux one. Branches for
# Windows (Q_OS_WIN, which Qt derives from the compiler's own _WIN32) are compiled away in the
# Linux build; here they are compiled.

find_program(LUMORA_MINGW_CXX NAMES x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++)

# Every target below a folder, its subfolders' too.
function(lumora_targets_below dir out)
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    foreach(subdir ${subdirs})
        lumora_targets_below("${subdir}" more)
        list(APPEND targets ${more})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Called when the whole tree is configured, so that it sees every target: writes, per target,
# its definitions and include folders (one a line) and its own C++ sources, for the check to
# read.
function(lumora_write_windows_check dir)
    # Lists of targets that are gone since the last run must not stay behind.
    file(REMOVE_RECURSE "${dir}")
    set(LUMORA_BENCH_SOURCE_DIR "${PROJECT_SOURCE_DIR}/bench")
    lumora_targets_below("${PROJECT_SOURCE_DIR}" targets)
    foreach(target ${targets})
        get_target_property(type ${target} TYPE)
        # Test programs that only Unix builds have (lumora_test's UNIX_ONLY) signal processes,
        # read links and change a child's signals, which Windows has no call for.
        get_target_property(unix_only ${target} LUMORA_UNIX_ONLY)
        # The benchmarks are built and run on this machine alone: the start-up probe reads
        # /proc, and Google Benchmark's headers are not there for mingw-w64.
        get_target_property(source_dir ${target} SOURCE_DIR)
        cmake_path(IS_PREFIX LUMORA_BENCH_SOURCE_DIR "${source_dir}" benchmark)
        if(NOT type MATCHES "^(STATIC_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$" OR unix_only OR
           benchmark)
            continue()
        endif()
        get_target_property(sources ${target} SOURCES)
        # Where the build picks a file for each system, the Windows file is checked in the
        # place of the one this build has (LUMORA_UNIX_SOURCES, LUMORA_WINDOWS_SOURCES).
        get_target_property(unix_sources ${target} LUMORA_UNIX_SOURCES)
        get_target_property(windows_sources ${target} LUMORA_WINDOWS_SOURCES)
        if(windows_sources)
            list(APPEND sources ${windows_sources})
        endif()
        set(left_out "")
        foreach(source ${unix_sources})
            cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}" NORMALIZE)
            list(APPEND left_out "${source}")
        endforeach()
        set(own "")
        foreach(source ${sources})
            cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}" NORMALIZE)
            cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${source}" in_tree)
            if(in_tree AND source MATCHES "\\.cpp$" AND NOT source IN_LIST left_out)
                list(APPEND own "${source}")
            endif()
        endforeach()
        if(NOT own)
            continue()
        endif()
        list(JOIN own "\n" own)
        # moc's output for a file that includes it ("x.moc") lies in the target's autogen folder.
        get_target_property(binary_dir ${target} BINARY_DIR)
        file(GENERATE OUTPUT "${dir}/${target}.flags" CONTENT
             "-D$<JOIN:$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>,\n-D>\n-I${binary_dir}/${target}_autogen/include\n-I$<JOIN:$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>,\n-I>\n")
        file(GENERATE OUTPUT "${dir}/${target}.sources" CONTENT "${own}\n")
    endforeach()
endfunction()

if(LUMORA_MINGW_CXX AND NOT WIN32)
    set(check_dir "${CMAKE_CURRENT_BINARY_DIR}/windows-check")
    # A deferred call's arguments are expanded when it runs, so the folder goes in as text.
    cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]]
                              CALL lumora_write_windows_check [[${check_dir}]])")
    add_test(NAME windows_check COMMAND "${CMAKE_CURRENT_LIST_DIR}/windows-check"
             "${LUMORA_MINGW_CXX}" "${check_dir}")
    set_tests_properties(windows_check PROPERTIES TIMEOUT 300)
else()
    message(STATUS "Windows type check left out: no mingw-w64 C++ compiler (x86_64-w64-mingw32-g++-posix)")
endif()
