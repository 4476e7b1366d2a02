# Tests read the file-index database with the sqlite3 C library.
target_link_libraries(test_shares PRIVATE sqlite3)
# The indexers' switches are read once per process: their tests, and those of
# the share setter that switches indexes, run in an appliance (and a process)
# of their own.
qvx_sim_tests(shares test_shares flash8 PARTS index "IndexTest.*:EAIndexTest.*" 10
  share_set "ShareSetTest.*:ShareSetMoveTest.*:ShareEncryptionPath.*" 10)
