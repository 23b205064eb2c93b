# What a desktop and a distribution expect beside the program, and the Debian package
# (`make package`) of everything `cmake --install` lays out, under /usr.
include(GNUInstallDirs)

# Software centres list Vorel from its metainfo, and `man vorel` reads the page below.
install(FILES ${PROJECT_SOURCE_DIR}/resources/app.vorel.Vorel.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The page says which version it describes; gzip -n leaves the time out, so the same
# sources give the same package.
configure_file(${PROJECT_SOURCE_DIR}/resources/vorel.1.in ${PROJECT_BINARY_DIR}/man/vorel.1 @ONLY)
add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/man/vorel.1.gz
    COMMAND gzip -9 -n -f -k ${PROJECT_BINARY_DIR}/man/vorel.1
    DEPENDS ${PROJECT_BINARY_DIR}/man/vorel.1
    COMMENT "Compressing the manual page"
    VERBATIM)
add_custom_target(manpage ALL DEPENDS ${PROJECT_BINARY_DIR}/man/vorel.1.gz)
install(FILES ${PROJECT_BINARY_DIR}/man/vorel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The program's licence and those of the 3D page's libraries, where Debian looks for them.
install(FILES ${PROJECT_SOURCE_DIR}/resources/package/copyright
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/vorel)
# The package's history, in Debian's changelog form; Vorel is its own upstream (a native
# package), so it is changelog.gz. The newest entry names the version being built.
add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/package/changelog.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/resources/package/changelog
        ${PROJECT_BINARY_DIR}/package/changelog
    COMMAND gzip -9 -n -f ${PROJECT_BINARY_DIR}/package/changelog
    DEPENDS ${PROJECT_SOURCE_DIR}/resources/package/changelog
    COMMENT "Compressing the package's changelog"
    VERBATIM)
add_custom_target(package-changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/package/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/package/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/vorel)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Vorel developers")
set(CPACK_PACKAGE_CONTACT "Vorel developers <packages@vorel.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "dual-pane file manager")
# The long description, after the summary line that CPack puts first; each line gets a
# space before it in the control file, and must then stay within 80 characters.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Vorel is a file manager for people who live in their file
manager all day. It stays fast on folders of a hundred thousand items and
never overwrites what a move must not. Two panes show list, icon, column
and gallery views; copies and moves run in a queue that can be cancelled
and undone. Its viewer shows text and code, Markdown, HTML, tables, PDF,
fonts, archives, images, audio, video and 3D models, and it browses
folders on SFTP and S3 servers like local ones.")
# A package of a build without the distribution's hardening (the test build's, say) says
# so in its file name; `make package` makes the one to hand out.
if(VOREL_DISTRIBUTION_FLAGS)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
else()
    execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE vorel_deb_arch
        OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(CPACK_DEBIAN_FILE_NAME "vorel_${PROJECT_VERSION}_${vorel_deb_arch}-unhardened.deb")
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The build is RelWithDebInfo: the package carries the code, not the line tables.
set(CPACK_STRIP_FILES ON)

# The libraries our binaries link come from dpkg-shlibdeps; our own (libexec/vorel, which it
# reaches through RUNPATH $ORIGIN) are in the package and need no package of their own.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    usr/${VOREL_INSTALL_LIBDIR} usr/${VOREL_INSTALL_LIBDIR}/plugins)

# What dpkg-shlibdeps cannot see, in two kinds. Depends holds only what a start needs and
# what every file manager task uses; Recommends the libraries Vorel opens itself when a
# feature first needs them, and the programs and plug-ins of single features: without
# one, that feature says which package to install, and the rest of Vorel works. Names
# are Debian 12's; the sonames are those the sources ask for.
set(vorel_runtime_depends
    # xdg-open and xdg-email (opening files and folders elsewhere, mail), gio and
    # gsettings (unmounting, the desktop's dark setting and picture), umount, bsdtar
    # and zip (archives made and opened from the file list), the programs our
    # file operations and the thumbnailers' sandbox run, the SSH client of servers.
    xdg-utils libglib2.0-bin mount libarchive-tools zip bubblewrap openssh-client
    # The libraries under the file list's own work: the archive library (listing and
    # extracting), the digest library (checksums, S3 signatures).
    libarchive13 libssl3
    # The file-type icons where the desktop's theme names none.
    adwaita-icon-theme)
list(JOIN vorel_runtime_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
set(vorel_runtime_recommends
    # Opened at run time by the viewer and the player: HEIF images, audio and video
    # decoding, the tempo filter, HEIF sequences' colour conversion, the spectrum, Lottie
    # and dotLottie, spelling, S3 and the update check, the keyring, and the players of
    # the further container formats with their plug-ins.
    libheif1 libavformat59 libavcodec59 libavutil57 libavfilter8 libswresample4 libswscale6
    libfftw3-single3 librlottie0-1 libzip4 libhunspell-1.7-0 libcurl4 libsecret-1-0
    libvlc5 vlc-plugin-base
    # MP4 and QuickTime demuxing and their decoders for the video player's media stack.
    gstreamer1.0-plugins-good gstreamer1.0-libav
    # WebP, TIFF and the other image formats the toolkit reads through plug-ins.
    qt6-image-formats-plugins
    # Lossless JPEG turns, trimmed copies of videos, combined PDFs.
    libjpeg-turbo-progs ffmpeg qpdf
    # Word and OpenDocument files are read through the office suite, and saved through
    # its Python bridge, which keeps what the editor does not show.
    "libreoffice-writer-nogui | libreoffice-writer" python3-uno
    # Text in a paused video frame: the recognition library (opened at run time) and the
    # English data.
    libtesseract5 tesseract-ocr-eng
    # Spelling in plain text, with the user's language or English.
    "hunspell-en-us | hunspell-dictionary"
    # Windows on a Wayland desktop; unmounting FUSE file systems.
    qt6-wayland fuse3)
list(JOIN vorel_runtime_recommends ", " CPACK_DEBIAN_PACKAGE_RECOMMENDS)
# Where saved passwords go: any Secret Service will do.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-keyring")

include(CPack)
