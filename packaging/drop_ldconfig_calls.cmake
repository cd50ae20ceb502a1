# Run by CPack once it has made the package (CPACK_POST_BUILD_SCRIPTS): takes out the
# maintainer scripts that the DEB generator writes for any shared object one folder below
# /usr/lib, which only call ldconfig. The platform library lies in the private folder
# /usr/lib/forkline, which the loader's cache never holds, and a package that has a postrm
# stays listed after `apt remove` until it is purged.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    set(tree "${package}.tree")
    file(REMOVE_RECURSE "${tree}")
    # The umask of the extraction would otherwise reach the modes of the files repacked.
    execute_process(COMMAND sh -c "umask 022 && exec dpkg-deb --raw-extract \"$0\" \"$1\""
                            "${package}" "${tree}"
        COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE "${tree}/DEBIAN/postinst" "${tree}/DEBIAN/postrm")
    execute_process(COMMAND dpkg-deb --root-owner-group --build "${tree}" "${package}"
        OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE "${tree}")
endforeach()
