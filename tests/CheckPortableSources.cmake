# Fails when a file under one of DIRS includes an operating system's header, a header of the
# platform layer ("platform/..."), or calls the POSIX functions that headers of other
# libraries (Qt's) can bring in unseen: what the shells and the tools need of the system goes
# through interfaces the core declares and the platform layer (src/platform) implements, so
# they build for Linux and Windows alike.
# Run as: cmake "-DDIRS=<dir>;<dir>..." -P CheckPortableSources.cmake
# With -DPLATFORM_HEADERS_ONLY=ON only headers of the platform layer are refused: a shell that
# is itself of one system (the Win32 shell) calls that system but reaches the platform layer
# only through the core's interfaces.
cmake_minimum_required(VERSION 3.25)
set(system_header "^(unistd|fcntl|termios|poll|pthread|signal|dirent|pwd|grp|io|windows|winbase|windef|setupapi|aclapi|sddl|shlobj)\\.h$|^(sys|X11|linux|xcb|win32)/")
set(posix_call "(^|[^A-Za-z0-9_.>])(::)?(access|lstat|fstat|getuid|geteuid|getpid|isatty|fcntl|ioctl|flock|sigaction|sigwait|pthread_[a-z_]+|localtime_r|gmtime_r|mkdir|unlink|umask|chmod)[ \t]*\\(")
# Names common enough as members (file.open(), stat()) count only with the global qualifier.
set(global_call "(^|[^A-Za-z0-9_])::(stat|open|close|read|write|kill|select|poll)[ \t]*\\(")

set(files "")
foreach(dir IN LISTS DIRS)
    file(GLOB_RECURSE found "${dir}/*.h" "${dir}/*.cpp")
    if(NOT found)
        message(FATAL_ERROR "no sources under ${dir}")
    endif()
    list(APPEND files ${found})
endforeach()
set(violations "")
foreach(file IN LISTS files)
    file(STRINGS "${file}" lines)
    set(number 0)
    foreach(line IN LISTS lines)
        math(EXPR number "${number} + 1")
        if(line MATCHES "^[ \t]*//")
            continue()
        endif()
        if(line MATCHES "#[ \t]*include[ \t]*\"(platform/[^\"]+)\"")
            list(APPEND violations "${file}:${number}: \"${CMAKE_MATCH_1}\"")
        elseif(PLATFORM_HEADERS_ONLY)
            continue()
        elseif(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
            set(header "${CMAKE_MATCH_1}")
            if(header MATCHES "${system_header}")
                list(APPEND violations "${file}:${number}: <${header}>")
            endif()
        elseif(line MATCHES "${posix_call}")
            list(APPEND violations "${file}:${number}: ${CMAKE_MATCH_3}()")
        elseif(line MATCHES "${global_call}")
            list(APPEND violations "${file}:${number}: ::${CMAKE_MATCH_2}()")
        endif()
    endforeach()
endforeach()
if(violations)
    list(JOIN violations "\n  " text)
    message(FATAL_ERROR "System or platform-layer use outside the platform layer:\n  ${text}")
endif()
list(LENGTH files count)
message(STATUS "${count} files use the system only through the platform layer")
