# cmake -DFIRMWARE=file -DOUTPUT=header -P write_firmware_digest.cmake
#
# Writes the SHA-256 of the firmware file, 64 lower-case hex digits, into a
# header; the header is rewritten only when the digest changes, so that an
# unchanged firmware rebuilds nothing.
file(SHA256 ${FIRMWARE} digest)
set(text "// Generated from the firmware file at build time; do not edit.\n#pragma once\n\nnamespace tavrine::selfhost {\ninline constexpr char kExpectedFirmwareDigest[] = \"${digest}\";\n}  // namespace tavrine::selfhost\n")
set(old "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
