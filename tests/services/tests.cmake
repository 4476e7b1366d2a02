# The service-folder tests build volumes, external disks and spaces with the
# storage fixtures and set shares with the share fixtures; the tests of stores
# two processes change at once run them with the scheduler's fixture.
target_sources(test_services PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/storage/support/external_disk.cpp
                                     ${CMAKE_CURRENT_SOURCE_DIR}/storage/support/space.cpp)
target_include_directories(test_services PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/storage/support
                                                 ${CMAKE_CURRENT_SOURCE_DIR}/shares/support
                                                 ${CMAKE_CURRENT_SOURCE_DIR}/scheduler/support)
qvx_sim_tests(services test_services flash8 PARTS volume "ServiceVolumeTest.*" 10)
