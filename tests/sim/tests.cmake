# The sim's own tests run on every profile, once more in the installer
# environment, and from this machine's side by host_check.sh.
foreach(profile flash8 flash6 bootdev)
  qvx_sim_tests(sim_${profile} test_sim ${profile} COST 40)
endforeach()
qvx_sim_tests(sim_installer test_sim flash6 INSTALLER
              ONLY "SimTest.ProfileShowsItsDevicesKeysAndModelFiles:SimTest.ResetRestoresTheFreshAppliance:SimTest.FreshApplianceHasAnAppliancesModes")
add_test(NAME sim_host COMMAND ${CMAKE_CURRENT_LIST_DIR}/host_check.sh ${QVX_SIM} $<TARGET_FILE:test_sim>)
set_tests_properties(sim_host PROPERTIES TIMEOUT 600 COST 20)
