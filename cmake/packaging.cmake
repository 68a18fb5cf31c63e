# The Debian package, made by `cpack` in a build folder (scripts/package.sh).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pelqor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Pelqor maintainers <maintainers@pelqor.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "hear what a CW signal sounds like at a receiver")
set(CPACK_PACKAGE_DESCRIPTION
    "Pelqor synthesises what a CW (Morse) receiver hears: a transmitter with its
power, antenna gain, keying shape, speed, pitch and chirp; a channel with
background noise, static crashes and an interfering station; a receiver with
an audio filter and AF gain. Two tests, A and B, can be compared by ear.
The command-line renderer pelqor-render writes the same sound as a WAV file.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Pelqor maintainers <maintainers@pelqor.example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://pelqor.example.org/)
include(CPack)
