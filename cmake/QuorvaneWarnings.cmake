# Warnings as errors for the project's own code only; third-party headers come in as SYSTEM.
function(quorvane_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()
