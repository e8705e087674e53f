# The fuzz targets, one per parser that reads outside input: fuzz/<name>.cpp
# defines LLVMFuzzerTestOneInput. The same list builds libFuzzer programs in
# the fuzz preset (fuzz/CMakeLists.txt) and, in every other build, replay
# tests that run the target's corpus and regression inputs through the same
# entry point (tests/unit/fuzz_replay).
#
# drive_fuzz_target(name LIBS ... [INCLUDES ...] [SOURCES ...] [DEFINES ...])
# is defined by whichever of the two includes this file.
set(DRIVE_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
set(DRIVE_NET_PRIVATE ${PROJECT_SOURCE_DIR}/platform/net/src)

drive_fuzz_target(http_url LIBS googledrive_core)
drive_fuzz_target(header_lines LIBS platform_net INCLUDES ${DRIVE_NET_PRIVATE})
drive_fuzz_target(auth_challenge LIBS platform_net INCLUDES ${DRIVE_NET_PRIVATE})
drive_fuzz_target(service_time LIBS googledrive_core platform_locale)
drive_fuzz_target(temp_path LIBS googledrive_core)
drive_fuzz_target(settings_store LIBS googledrive_core pdfhost_core platform_net)
drive_fuzz_target(drive_answers LIBS googledrive_core pdfhost_core platform_net)
# The emulator's handlers through its in-process router.
drive_fuzz_target(emulator_router LIBS emulator_core platform_net INCLUDES ${DRIVE_NET_PRIVATE}
  DEFINES DRIVE_SEED_TREE="${PROJECT_SOURCE_DIR}/tests/data/emulator/seed")
drive_fuzz_target(web_forms LIBS platform_browser)
drive_fuzz_target(signin_redirect LIBS googledrive_core)
drive_fuzz_target(soap_xml LIBS googledrive_core pdfhost_core platform_net)
drive_fuzz_target(registry_names LIBS googledrive_core pdfhost_core platform_net)
drive_fuzz_target(loopback_request LIBS googledrive_core)
