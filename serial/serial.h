// One serial communication device, opened by its name ("COM3:"), with synchronous I/O only.
// Every operation stores its outcome in lastError and returns it (0 is success); queries
// return their value and leave the outcome in lastError. The debug lines, some Spanish and
// some English, are the device's own text: they stay word for word.
#pragma once

#include <windows.h>

class CSerial {
public:
    enum FlowControl : DWORD {
        FlowControlNone = 0,
        FlowControlHardware = 1,
        FlowControlSoftware = 2,
    };
    enum ReadMode : DWORD {
        ReadModeNonBlocking = 0,
        ReadModeBlocking = 1,
    };

    CSerial();
    virtual ~CSerial();

    // Virtual, so that a record embedding a CSerial may override one: OpenPort,
    // SetEventCharacter and WriteText call the others through the object.
    virtual LONG OpenPort(LPCWSTR name, DWORD receiveQueueSize, DWORD transmitQueueSize,
                          bool overlapped);
    virtual LONG ClosePort();
    virtual LONG ConfigureLine(DWORD baudRate, BYTE dataBits, BYTE parity, BYTE stopBits);
    virtual LONG SetEventCharacter(BYTE character, bool addToMask);
    virtual LONG SetEventMask(DWORD mask);
    virtual LONG WaitForEvent(LPOVERLAPPED overlapped, DWORD timeout);
    virtual LONG SetFlowControl(DWORD mode);
    virtual LONG SetReadMode(DWORD mode);
    virtual LONG QueryBaudRate();
    virtual LONG QueryDataBits();
    virtual LONG QueryParity();
    virtual LONG QueryStopBits();
    virtual LONG QueryFlowControl();
    virtual DWORD QueryEventMask();
    virtual DWORD QueryEventCharacter();
    virtual LONG WriteText(const char* text, LPDWORD count, LPOVERLAPPED overlapped, DWORD timeout);
    virtual LONG Write(LPCVOID bytes, DWORD length, LPDWORD count, LPOVERLAPPED overlapped,
                       DWORD timeout);
    virtual LONG Read(LPVOID buffer, DWORD length, LPDWORD count, LPOVERLAPPED overlapped,
                      DWORD timeout);

    LONG PurgeBuffers();

    LONG lastError;
    HANDLE handle;
    DWORD lastEvents;
    DWORD eventMask;

private:
    void CheckSyncArguments(LPOVERLAPPED overlapped, DWORD timeout);

    // Stores 6 (the port is closed) and writes the operation's diagnostic, if it has one.
    LONG FailNotOpen(LPCWSTR diagnostic);
    // Stores the platform's last error and writes the operation's diagnostic, if any.
    LONG FailPlatformCall(LPCWSTR diagnostic);
    BOOL ReadLineSettings(DCB& dcb);
    // A query's common steps: clear lastError, check the port is open, read the DCB; on
    // failure stores the code, writes the query's diagnostic and returns false.
    bool ReadSettingsForQuery(DCB& dcb, LPCWSTR notOpenDiagnostic, LPCWSTR failedDiagnostic);
};
