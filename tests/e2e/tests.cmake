# The real updater, started as the appliance starts it, on every appliance;
# the installer environment on the junior flash appliance. The runs that write
# the flash and those that fail and roll back are an entry of their own.
if(TARGET updater)
  add_dependencies(test_e2e updater)
  target_compile_definitions(test_e2e PRIVATE QVX_UPDATER_PATH="$<TARGET_FILE:updater>")
endif()
# Power cuts during the writing are laid out for the 8-partition flash.
foreach(profile flash8 flash6 bootdev)
  set(parts faults "UpdateTest.Flash*:UpdateTest.Failed*:UpdateTest.Staging*" 70)
  set(except "InstallerTest.*:MigrationTest.*:CrLf/*:InterruptedUpdateTest.*")
  if(profile STREQUAL "flash8")
    list(APPEND parts interrupted "InterruptedUpdateTest.*" 240)
    set(except "InstallerTest.*:MigrationTest.*:CrLf/*")
  endif()
  qvx_sim_tests(e2e_${profile} test_e2e ${profile} EXCEPT "${except}" COST 70 PARTS ${parts})
endforeach()
# An old system's files through an update and two boots, on one appliance;
# the same again with each file in CR LF line ends, a case for each file,
# in four entries by the cases' numbers.
set(crlf "CrLf/MigrationCrLfTest.*")
qvx_sim_tests(e2e_migration test_e2e flash8 ONLY "MigrationTest.*:${crlf}" COST 30
  PARTS crlf_a "${crlf}/?" 40 crlf_b "${crlf}/1?" 40 crlf_c "${crlf}/2?" 40 crlf_d "${crlf}" 40)
qvx_sim_tests(e2e_installer test_e2e flash6 INSTALLER ONLY "InstallerTest.*:CommandLineTest.*" COST 35)
