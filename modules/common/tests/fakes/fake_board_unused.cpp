// The entry points of the test-tree baseband library that the wrapper binds
// but never calls: present, so that its table binds whole. Kept apart from
// fake_board.cpp, whose entry points are checked against the library's
// header.
#include "benchplat/api.h"

extern "C" {
BENCHDESK_EXPORT int uddutGetPWMCEventReg(void*) { return 0; }
BENCHDESK_EXPORT int uddutSetSIM1(void*) { return 0; }
BENCHDESK_EXPORT int uddutKeyboardScanning(void*) { return 0; }
BENCHDESK_EXPORT int uddutSetPortControl(void*) { return 0; }
BENCHDESK_EXPORT int uddutGetPortData(void*) { return 0; }
BENCHDESK_EXPORT int uddutSetPortData(void*) { return 0; }
BENCHDESK_EXPORT int uddutSetVibratorPulseMode(void*) { return 0; }
BENCHDESK_EXPORT int uddutSetActiveDisplay(void*) { return 0; }
BENCHDESK_EXPORT int uddutSetDisplayPattern(void*) { return 0; }
BENCHDESK_EXPORT int uddutSetDoubleDisplayDriver1(void*) { return 0; }
BENCHDESK_EXPORT int uddutSetCameraViewFind(void*) { return 0; }
BENCHDESK_EXPORT int uddutGetGPADCValue1(void*) { return 0; }
BENCHDESK_EXPORT int uddutGetFuelGaugeLSBValues(void*) { return 0; }
BENCHDESK_EXPORT int uddutSetAudioGain(void*) { return 0; }
BENCHDESK_EXPORT int uddutSetCameraLoadDriver(void*) { return 0; }
BENCHDESK_EXPORT int uddutGetSleepTestResult(void*) { return 0; }
BENCHDESK_EXPORT int uddutGetRTCRegister(void*) { return 0; }
BENCHDESK_EXPORT int uddutGetFlipState(void*) { return 0; }
BENCHDESK_EXPORT int uddutCameraConnectionTest(void*) { return 0; }
BENCHDESK_EXPORT int uddutSetDisplayDriver(void*) { return 0; }
BENCHDESK_EXPORT int uddutGetIrdaLoopResult(void*) { return 0; }
BENCHDESK_EXPORT int uddutGetLearnGroundResistance(void*) { return 0; }
BENCHDESK_EXPORT int uddutGetFuelGaugeCurrentValue(void*) { return 0; }
BENCHDESK_EXPORT int uddutInitializeComPort(void*) { return 0; }
BENCHDESK_EXPORT int uddutShowWindow(void*) { return 0; }
BENCHDESK_EXPORT int uddutSendReceive(void*) { return 0; }
BENCHDESK_EXPORT int uddutSendReceiveUntilCR(void*) { return 0; }
BENCHDESK_EXPORT int uddutSendReceiveUntilLF(void*) { return 0; }
BENCHDESK_EXPORT int uddutSendReceiveCommand(void*) { return 0; }
BENCHDESK_EXPORT int uddutSend(void*) { return 0; }
BENCHDESK_EXPORT int uddutReceive(void*) { return 0; }
BENCHDESK_EXPORT int uddutWaitTrigReceive(void*) { return 0; }
BENCHDESK_EXPORT int uddutReceiveUntilCR(void*) { return 0; }
BENCHDESK_EXPORT int uddutReceiveUntilLF(void*) { return 0; }
BENCHDESK_EXPORT int uddutComPortRTS(void*) { return 0; }
}
