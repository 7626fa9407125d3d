#!/usr/bin/env bash
# Builds the audio library and its tests with ThreadSanitizer and runs the tests where threads
# meet: the stream buffer, which hands frames between the audio thread and its reader thread under
# two locks; the file player's end told from the audio thread, looping and releasing the player
# from its delegate; a queued notice meeting a cleared delegate, and a player destroyed while its
# delegate plays it again; a graph torn down while it plays, with wrappers of its units alive,
# and while a second thread sets its units' parameters; the sound server going away under a
# playing unit and player; a program's own unit types registered and unregistered while another
# thread looks components up and opens units; the input unit's recording thread handing frames to
# whoever renders it (alone and in a graph) and losing its device; the latency read while the
# device plays.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${PT_TSAN_BUILD_DIR:-$root/build/test-tsan}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DPT_TSAN=ON -DPT_BUILD_APP=OFF -DPT_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target test_sonarith_files test_sonarith_units -j "$(nproc)"
# The device tests play through a private PulseAudio server, which each test process starts for
# itself (tests/support/PulseTestServer.h). The sound server's client library is not built for
# ThreadSanitizer: tests/support/tsan.supp says what of it is left out, and why.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/support/tsan.supp"
"$build/tests/test_sonarith_files" \
  --gtest_filter='StreamConditionLock.*:StreamBuffer.*:FileStream.*:FilePlayer.AShortFile*:FilePlayer.StopFrom*:FilePlayer.ADelegate*:FilePlayer.AQueuedNotice*:FilePlayer.DestroyedWhile*:FilePlayer.TheSoundServerGoingAway*'
"$build/tests/test_sonarith_units" \
  --gtest_filter='GraphRender.ClosesWhile*:GraphRender.PlaysThrough*:SonarithGraph.Wrappers*:SonarithGraph.ParametersSetFromAnotherThread*:SROutputUnitDevice.RendererStops*:SROutputUnitDevice.TheSoundServerGoingAway*:UnitType.Registering*:SROutputUnitDevice.TheBufferSize*:SRInputUnitDevice.Records*:SRInputUnitDevice.FeedsAGraph*:SRInputUnitDevice.TheSoundServerGoingAway*'
echo "threaded audio tests under ThreadSanitizer: ok"
