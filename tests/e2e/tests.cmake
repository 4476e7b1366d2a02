# The real updater, started as the appliance starts it, on every appliance;
# the installer environment on the junior flash appliance.
if(TARGET updater)
  add_dependencies(test_e2e updater)
  target_compile_definitions(test_e2e PRIVATE QVX_UPDATER_PATH="$<TARGET_FILE:updater>")
endif()
foreach(profile flash8 flash6 bootdev)
  qvx_sim_test(e2e_${profile} test_e2e ${profile} "-InstallerTest.*")
endforeach()
add_test(NAME e2e_installer
         COMMAND ${QVX_SIM} --profile flash6 --installer -- $<TARGET_FILE:test_e2e>
                 --gtest_filter=InstallerTest.*:CommandLineTest.*)
set_tests_properties(e2e_installer PROPERTIES TIMEOUT 1200)
