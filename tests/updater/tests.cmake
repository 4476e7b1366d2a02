# The updater's tests run on the 8-partition flash, except those that need the
# bootdev appliance's boot device and system partition; the image writer also
# on the junior flash, whose FIS directory lies on another device.
set(QVX_UPDATER_BOOTDEV_TESTS "BootDevTest.*:StageTest.*")
qvx_sim_test(updater test_updater flash8 "-${QVX_UPDATER_BOOTDEV_TESTS}")
qvx_sim_test(updater_junior_flash test_updater flash6 "ImageTest.KernelAndRamdiskWrittenOnThisProfile")
qvx_sim_test(updater_bootdev test_updater bootdev "${QVX_UPDATER_BOOTDEV_TESTS}")
