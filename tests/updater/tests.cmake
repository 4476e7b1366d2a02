# The updater's tests run on the 8-partition flash, except those that need the
# bootdev appliance's boot device and system partition; the image writer also
# on the junior flash, whose FIS directory lies on another device. The longest
# cases run as entries of their own. The full volume of the services' tests
# stands under the migration steps' writes too.
target_include_directories(test_updater PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/services/support)
set(QVX_UPDATER_BOOTDEV_TESTS "BootDevTest.*:StageTest.*")
qvx_sim_tests(updater test_updater flash8 EXCEPT "${QVX_UPDATER_BOOTDEV_TESTS}" COST 70
              PARTS flash_stage "ImageTest.FlashStageCases" 80
                    analyze "AnalyzeTest.*" 60)
qvx_sim_test(updater_junior_flash test_updater flash6 "ImageTest.KernelAndRamdiskWrittenOnThisProfile")
qvx_sim_tests(updater_bootdev test_updater bootdev ONLY "${QVX_UPDATER_BOOTDEV_TESTS}" COST 40
              PARTS stage "StageTest.*" 90)
