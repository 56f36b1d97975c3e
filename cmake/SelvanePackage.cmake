# The Debian package: `make package`, or `cpack` in the build folder, makes
# selvane_<version>_<arch>.deb there from what SelvaneInstall.cmake installs.
set(SELVANE_MAINTAINER "Mirovant <selvane@mirovant.com>" CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME selvane)
set(CPACK_PACKAGE_VENDOR Mirovant)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop file finder")
# The long description, one line of the control file a line (no double quotes:
# they do not survive CPack's configuration file).
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Selvane keeps one library of your own files: the standard folders (Desktop,"
  "Downloads, Documents, Pictures, Videos, Music) and any folder you add. It"
  "sorts them into categories, finds them from plain words such as last week's"
  "PDFs, suggests safe clean-ups, finds duplicates and look-alike photos, and"
  "makes the text in images and PDFs searchable. Removing a file moves it to"
  "the Trash.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SELVANE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries the programs link are found by dpkg-shlibdeps (packages dpkg-dev
# and file, installed by scripts/setup).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What is loaded at run time by name or path, which dpkg-shlibdeps cannot see:
set(_selvane_depends
  # Qt's platform plugins (xcb; Wayland comes from qt6-wayland below): without
  # one no window opens. libqt6gui6 only recommends them.
  qt6-qpa-plugins
  # Image formats read through QImageReader plugins (WebP, TIFF, ICNS, …) for
  # thumbnails and previews, and the SVG image format and icon engine plugins
  # (libqt6svg6), which draw SVG icons, the application's own among them.
  qt6-image-formats-plugins
  libqt6svg6
  # The icons the interface asks for by theme name (Symbols, FileIcon), and the
  # hicolor theme the application's own icon is installed into.
  adwaita-icon-theme
  hicolor-icon-theme
  # libcrypto, loaded by name for the duplicate finder's digests (Sha256);
  # the package was renamed for the 64-bit time_t transition.
  "libssl3t64 | libssl3"
  # The English and Turkish language data the text recognition reads from
  # /usr/share/tesseract-ocr.
  tesseract-ocr-eng
  tesseract-ocr-tur)
list(JOIN _selvane_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
set(_selvane_recommends
  # The Wayland platform plugin, for a native window in a Wayland session
  # (without it Qt falls back to Xwayland).
  qt6-wayland
  # A sound server for the media player (Qt Multimedia's FFmpeg backend,
  # which libqt6multimedia6 brings with its decoders, plays through it).
  "pulseaudio | pipewire-pulse"
  # Opening files and folders with the desktop's handlers (QDesktopServices).
  xdg-utils
  # A frame of each video as its thumbnail: the desktop's video thumbnailer,
  # run like every installed thumbnailer (ThumbnailGenerator); without one a
  # video shows its type's icon.
  ffmpegthumbnailer)
list(JOIN _selvane_recommends ", " CPACK_DEBIAN_PACKAGE_RECOMMENDS)

include(CPack)
