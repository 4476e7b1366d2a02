# The updater's tests run on the 8-partition flash; the image writer also on
# the junior flash, whose FIS directory lies on another device.
qvx_sim_test(updater test_updater flash8)
qvx_sim_test(updater_junior_flash test_updater flash6 "ImageTest.KernelAndRamdiskWrittenOnThisProfile")
