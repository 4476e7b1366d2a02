# The real updater, started as the appliance starts it, on every appliance;
# the installer environment on the junior flash appliance. The runs that write
# the flash and those that fail and roll back are an entry of their own.
if(TARGET updater)
  add_dependencies(test_e2e updater)
  target_compile_definitions(test_e2e PRIVATE QVX_UPDATER_PATH="$<TARGET_FILE:updater>")
endif()
foreach(profile flash8 flash6 bootdev)
  qvx_sim_tests(e2e_${profile} test_e2e ${profile} EXCEPT "InstallerTest.*:MigrationTest.*" COST 70
                PARTS faults "UpdateTest.Flash*:UpdateTest.Failed*:UpdateTest.Staging*" 70)
endforeach()
# An old system's files through an update and two boots, on one appliance.
qvx_sim_tests(e2e_migration test_e2e flash8 ONLY "MigrationTest.*" COST 30)
qvx_sim_tests(e2e_installer test_e2e flash6 INSTALLER ONLY "InstallerTest.*:CommandLineTest.*" COST 35)
