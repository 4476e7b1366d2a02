# The storage tests, on the 8-partition flash; the partition layouts (a real
# disk image per layout) as an entry of their own.
qvx_sim_tests(storage test_storage flash8 COST 60 PARTS partition "PartitionTest.*" 65)
# The md arrays on the junior appliance too, which has none of its own.
qvx_sim_test(storage_flash6 test_storage flash6 "Raid*")
