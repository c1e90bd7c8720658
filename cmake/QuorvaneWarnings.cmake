# Warnings for the project's own code only; third-party headers come in as SYSTEM.
# They stay warnings by default: another compiler or another set of flags (a Release build, a
# distribution's) may warn where ours does not, and that must not stop a user's or a packager's
# build. The developers' builds and CI turn them into errors.
option(QUORVANE_WERROR "Treat compiler warnings in Quorvane's own code as errors" OFF)

function(quorvane_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    if(QUORVANE_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
