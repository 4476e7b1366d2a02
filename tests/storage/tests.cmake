# The storage tests, on the 8-partition flash; the partition layouts (a real
# disk image per layout) and LVM over the sim's fake tools as entries of
# their own, the virtual layers over dmsetup and the HA library, the flash
# cache over its library, the external disks (real loop devices), and the
# space deletions (each a whole deletion over the md and LVM models).
qvx_sim_tests(storage test_storage flash8 COST 60 PARTS partition "PartitionTest.*" 65 lvm "Lvm*" 40
              vspace "VSpaceLayersTest.*" 40 fcache "FlashCacheTest.*" 30 external "Usb*:ExtVol*:VolumeList*" 20
              delete "SpaceDeleteTest.*" 50)
# The md arrays and the disks out of the box also on the junior appliance,
# which has no array of its own, and the disks on the boot-device appliance.
qvx_sim_test(storage_flash6 test_storage flash6 "Raid*:StorageProfile*:SpaceEnumProfile*:SmartTest.Profile*:SpaceMapDumpTest.Profile*:SpaceMapDumpTest.Newest*")
qvx_sim_test(storage_bootdev test_storage bootdev "StorageProfile*:SpaceEnumProfile*:SmartTest.Profile*:SpaceMapDumpTest.Profile*")
