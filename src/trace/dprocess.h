#pragma once
// Starts another program with its standard streams joined to pipes and reports whether it still
// runs and how it ended. The program and its arguments go to the system as a vector: no shell ever
// reads them, so no character in an argument can change what is run.
//
// On this platform the window options, the startup options, the priority and the console and
// debug flags are kept (so callers can set them as anywhere else) but have no effect; suspending
// and resuming are SIGSTOP and SIGCONT; every started child is reaped, by WaitOnExit, by a status
// query that finds it ended, or by a background waiter once the component is gone.
#include "trace/dpipes.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <vector>

class EProcess : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum TProcessOption : unsigned {
    poRunSuspended = 1u << 0,
    poWaitOnExit = 1u << 1,
    poUsePipes = 1u << 2,
    poStderrToOutPut = 1u << 3,
    poNoConsole = 1u << 4,
    poNewConsole = 1u << 5,
    poDefaultErrorMode = 1u << 6,
    poNewProcessGroup = 1u << 7,
    poDebugProcess = 1u << 8,
    poDebugOnlyThisProcess = 1u << 9,
};
using TProcessOptions = unsigned;

enum class TShowWindowOptions {
    swoNone, swoHIDE, swoMaximize, swoMinimize, swoRestore, swoShow, swoShowDefault,
    swoShowMaximized, swoShowMinimized, swoshowMinNOActive, swoShowNA, swoShowNoActivate, swoShowNormal
};

enum TStartupOption : unsigned {
    suoUseShowWindow = 1u << 0,
    suoUseSize = 1u << 1,
    suoUsePosition = 1u << 2,
    suoUseCountChars = 1u << 3,
    suoUseFillAttribute = 1u << 4,
};
using TStartupOptions = unsigned;

enum class TProcessPriority { ppHigh, ppIdle, ppNormal, ppRealTime };

struct TRect {
    int64_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// Wraps one argument so that the usual command-line splitting gives it back as exactly one
// argument (used for the command line that messages show).
std::string QuoteArgument(const std::string& argument);
// Cuts a command line into words: blanks, tabs, CR and LF separate; a double quote or an apostrophe
// opens a stretch only the same character closes; a word enclosed in one quote character loses it.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

class TProcess {
public:
    TProcess();
    ~TProcess();  // closes the pipe ends; a child that still runs is left running
    TProcess(const TProcess&) = delete;
    TProcess& operator=(const TProcess&) = delete;

    const std::string& Executable() const { return FExecutable; }
    void SetExecutable(const std::string& value) { FExecutable = value; }
    const std::vector<std::string>& Parameters() const { return FParameters; }
    void SetParameters(const std::vector<std::string>& value) { FParameters = value; }
    std::vector<std::string>& ParametersRef() { return FParameters; }
    const std::string& CommandLine() const { return FCommandLine; }
    void SetCommandLine(const std::string& value);
    const std::string& ApplicationName() const { return FApplicationName; }
    void SetApplicationName(const std::string& value) { FApplicationName = value; }
    const std::string& CurrentDirectory() const { return FCurrentDirectory; }
    void SetCurrentDirectory(const std::string& value) { FCurrentDirectory = value; }
    const std::vector<std::string>& Environment() const { return FEnvironment; }
    void SetEnvironment(const std::vector<std::string>& value) { FEnvironment = value; }

    TProcessOptions Options() const { return FProcessOptions; }
    void SetOptions(TProcessOptions value);
    TProcessPriority Priority() const { return FProcessPriority; }
    void SetPriority(TProcessPriority value) { FProcessPriority = value; }
    TStartupOptions StartupOptions() const { return FStartupOptions; }
    void SetStartupOptions(TStartupOptions value) { FStartupOptions = value; }
    TShowWindowOptions ShowWindow() const { return FShowWindow; }
    void SetShowWindow(TShowWindowOptions value) { FShowWindow = value; }

    uint32_t WindowColumns() const { return dwXCountchars; }
    void SetWindowColumns(uint32_t value);
    uint32_t WindowRows() const { return dwYcountChars; }
    void SetWindowRows(uint32_t value);
    uint32_t WindowWidth() const { return dwXSize; }
    void SetWindowWidth(uint32_t value);
    uint32_t WindowHeight() const { return dwYsize; }
    void SetWindowHeight(uint32_t value);
    uint32_t WindowLeft() const { return dwx; }
    void SetWindowLeft(uint32_t value);
    uint32_t WindowTop() const { return dwy; }
    void SetWindowTop(uint32_t value);
    TRect WindowRect() const;
    void SetWindowRect(const TRect& value);
    uint32_t FillAttribute() const { return FFillAttribute; }
    void SetFillAttribute(uint32_t value) { FFillAttribute = value; }
    uint32_t PipeBufferSize() const { return FPipeBufferSize; }
    void SetPipeBufferSize(uint32_t value) { FPipeBufferSize = value; }
    bool InheritHandles() const { return FInherithandles; }
    void SetInheritHandles(bool value) { FInherithandles = value; }

    bool Active();
    void SetActive(bool value);
    bool Running();
    pid_t Handle() const { return FProcessHandle; }
    pid_t ProcessHandle() const { return FProcessHandle; }
    pid_t ThreadHandle() const { return FThreadHandle; }
    int ProcessID() const { return FProcessID; }
    int ThreadID() const { return FThreadID; }

    TOutputPipeStream* Input() const { return FInputStream.get(); }
    TInputPipeStream* Output() const { return FOutputStream.get(); }
    TInputPipeStream* Stderr() const { return FStderrStream.get(); }

    int ExitStatus();
    int ExitCode();

    void Execute();
    bool WaitOnExit();
    bool Terminate(int AExitCode);
    int Suspend();
    int Resume();
    void CloseInput();
    void CloseOutput();
    void CloseStderr();

private:
    void RefreshRunning();
    void TakeExitStatus(int waitStatus);
    std::string BuildCommandLine() const;
    void ReleaseProcessHandles();
    void OpenPipeStreams(int input, int output, int error);

    TProcessOptions FProcessOptions = 0;
    TStartupOptions FStartupOptions = 0;
    int FProcessID = 0;
    int FThreadID = 0;
    pid_t FProcessHandle = 0;
    pid_t FThreadHandle = 0;
    uint32_t FFillAttribute = 0;
    std::string FApplicationName;
    std::string FCommandLine;
    std::string FCurrentDirectory;
    std::vector<std::string> FEnvironment;
    std::string FExecutable;
    std::vector<std::string> FParameters;
    TShowWindowOptions FShowWindow = TShowWindowOptions::swoNone;
    bool FInherithandles = true;
    TProcessPriority FProcessPriority = TProcessPriority::ppNormal;
    uint32_t dwXCountchars = 0, dwXSize = 0, dwYsize = 0, dwx = 0, dwYcountChars = 0, dwy = 0;
    uint32_t FPipeBufferSize = 1024;
    bool FRunning = false;
    bool FReaped = true;  // no child of ours waits to be collected
    uint32_t FExitCode = 0;
    std::unique_ptr<TOutputPipeStream> FInputStream;
    std::unique_ptr<TInputPipeStream> FOutputStream;
    std::unique_ptr<TInputPipeStream> FStderrStream;
};
