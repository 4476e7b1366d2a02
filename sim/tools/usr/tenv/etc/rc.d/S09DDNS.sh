#!/bin/bash
# A start-up script of the appliance: records its argument ("start",
# "stop", "restart", "reload", "hup") and exits as the test answered for it.
. /.qvx-sim/fake.sh
fake_main "$@"
