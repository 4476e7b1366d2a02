# The updater's tests run on the 8-partition flash appliance, except those
# that need the bootdev appliance's boot device and system partition.
set(QVX_UPDATER_BOOTDEV_TESTS "BootDevTest.*:StageTest.*")
qvx_sim_test(updater test_updater flash8 "-${QVX_UPDATER_BOOTDEV_TESTS}")
qvx_sim_test(updater_bootdev test_updater bootdev "${QVX_UPDATER_BOOTDEV_TESTS}")
