# Install step of the systemd user unit. It names the program and readme.txt by their installed
# paths, and the prefix is known only now: the package installs under /usr whatever the build
# tree was configured with.
# Needs: template, work_dir, bin_dir, doc_dir, unit_dir (the last three relative to the prefix,
# or absolute).
foreach(d bin_dir doc_dir unit_dir)
    if(NOT IS_ABSOLUTE "${${d}}")
        set(${d} "${CMAKE_INSTALL_PREFIX}/${${d}}")
    endif()
endforeach()
set(QUORVANE_PROGRAM "${bin_dir}/quorvane")
set(QUORVANE_README "${doc_dir}/readme.txt")
# One directory per destination: the package build and an install may run at the same time.
string(MD5 key "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}")
set(dir "${work_dir}/${key}")
configure_file("${template}" "${dir}/quorvane-headless.service" @ONLY)
file(INSTALL DESTINATION "${unit_dir}" TYPE FILE FILES "${dir}/quorvane-headless.service")
file(REMOVE_RECURSE "${dir}")
