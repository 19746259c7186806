#include "errortext.h"

#include "busbroker.h"

namespace busbroker {

namespace {

struct CodeText {
  int code;
  const char* text;
};

constexpr CodeText kTexts[] = {
    {BUS_ERR_GENERAL, "General error"},
    {BUS_ERR_TIMEOUT, "Timeout"},
    {BUS_ERR_NO_LISTENERS, "No listeners on GPIB"},
    {BUS_ERR_GPIB_BUS, "Bus error on GPIB"},
    {BUS_ERR_OUT_OF_MEMORY, "Out of memory"},
    {BUS_ERR_INVALID_ARGUMENT, "Invalid argument"},
    {BUS_ERR_NOT_INITIALIZED, "The object is not created (not initialized)"},
    {BUS_ERR_NO_BOARD_ID, "No board ID specified in registry"},
    {BUS_ERR_NO_ADDRESS, "No address specified in registry"},
    {BUS_ERR_NO_BUSDEVICE_TAG, "BusDevice tag not in registry"},
    {BUS_ERR_NO_INSTRUMENT_TAG, "Instrument tag not in registry"},
    {BUS_ERR_BUSDEVICE_NOT_DEFINED, "BusDevice not defined"},
    {BUS_ERR_BUSDEVICE_CLASS_NOT_DEFINED, "BusDevice class not defined"},
    {BUS_ERR_UNSUPPORTED_CLASS, "Unsupported BusDevice Class"},
    {BUS_ERR_NOT_SUPPORTED, "Function not implemented or not supported"},
    {BUS_ERR_EMPTY_STRING, "Can not send an empty string"},
    {BUS_ERR_KEITHLEY_DRIVER, "Could not load the Keithley driver (IEEE_32M.DLL)."},
    {BUS_ERR_PROC_ADDRESS, "Could not load the address to a function in a DLL."},
    {BUS_ERR_BOARD_NOT_FOUND, "Could not found the specified board device or driver not installed."},
    {BUS_ERR_NOT_SUPPORTED_CONFIG, "The function is not supported with the current configuration."},
    {BUS_ERR_ALREADY_CREATED, "The object is already created for the id."},
    {BUS_ERR_SICL_DRIVER, "Could not load the HP driver (SICL32.DLL)."},
    {BUS_ERR_NI_DRIVER_TOO_OLD, "The National Instrument driver is too old."},
    {BUS_ERR_NO_SUBNET, "No SubNet specified in registry, or invalid format."},
    {BUS_ERR_SOCKET_DLL, "Could not load the socket DLL (WS2_32.DLL)."},
    {BUS_ERR_VIRTUAL_COM, "Failed to create a virtual COM port."},
    {BUS_ERR_SERIAL_INCOMPLETE_WRITE, "All data was not written to serial port"},
    {BUS_ERR_SERIAL_WRITE, "Write on serial port failed"},
    {BUS_ERR_SERIAL_OPEN, "Failed to open the serial device with CreateFile()"},
    {BUS_ERR_SERIAL_COMM_STATE, "Error from GetCommState or SetComState()"},
    {BUS_ERR_SERIAL_TIMEOUTS, "Error from SetCommTimeouts()"},
    {BUS_ERR_SERIAL_ESCAPE, "Error while performing an extended function, EscapeCommFunction()"},
    {BUS_ERR_SERIAL_PURGE, "Error while clearing the buffers, PurgeComm()"},
    {BUS_ERR_NO_HOSTNAME, "No hostname defined for service"},
    {BUS_ERR_PIPE_OPEN, "Failed to open pipe to service"},
    {BUS_ERR_PIPE_WRITE, "Write to pipe failed"},
    {BUS_ERR_PIPE_READ, "Read from pipe failed"},
    {BUS_ERR_NO_REPLY, "No reply received from service"},
};

}  // namespace

const char* ErrorText(int code) {
  for (const CodeText& entry : kTexts)
    if (entry.code == code) return entry.text;
  return "Undefined error message";
}

}  // namespace busbroker
