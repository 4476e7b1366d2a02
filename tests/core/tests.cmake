# The core library's tests, on the 8-partition flash; the process table's
# (which wait for processes to start and end) as an entry of their own.
qvx_sim_tests(core test_core flash8 COST 70 PARTS ps "PsTest.*" 50)
