# Install step of the manual page. It names readme.txt by its full installed path, and the
# prefix is known only now: the package installs under /usr whatever the build tree was
# configured with. Gzipped with -n, so the same page gives the same bytes.
# Needs: QUORVANE_VERSION, template, work_dir, gzip, man_dir, doc_dir (the last two relative
# to the prefix, or absolute).
foreach(d man_dir doc_dir)
    if(NOT IS_ABSOLUTE "${${d}}")
        set(${d} "${CMAKE_INSTALL_PREFIX}/${${d}}")
    endif()
endforeach()
set(QUORVANE_README "${doc_dir}/readme.txt")
# One directory per destination: the package build and an install may run at the same time.
string(MD5 key "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}")
set(dir "${work_dir}/${key}")
configure_file("${template}" "${dir}/quorvane.1" @ONLY)
execute_process(COMMAND "${gzip}" -9 -n -c "${dir}/quorvane.1"
                OUTPUT_FILE "${dir}/quorvane.1.gz" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip of the manual page failed: ${rc}")
endif()
file(INSTALL DESTINATION "${man_dir}/man1" TYPE FILE
     FILES "${dir}/quorvane.1.gz")
file(REMOVE_RECURSE "${dir}")
