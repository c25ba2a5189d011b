// A test's child program run to its end with its output (and error output) collected in
// a log file of the test's own, which is read back whole.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace kor::test {

struct ProcessRun {
  DWORD exit_code = 0xFFFFFFFF;
  std::string output;
};

// Runs the command line, waiting at most timeout_ms; a program still running then is a
// test failure and is ended when end_after_timeout, else it is left to finish alone.
inline ProcessRun RunLogged(const std::string& command, const std::string& log_path, DWORD timeout_ms,
                            bool end_after_timeout) {
  ProcessRun run;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE log = CreateFileA(log_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "cannot create " << log_path;
    return run;
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = log;
  startup.hStdError = log;
  PROCESS_INFORMATION process{};
  std::vector<char> line(command.begin(), command.end());
  line.push_back(0);
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    ADD_FAILURE() << "cannot start " << command << " (error " << GetLastError() << ")";
    CloseHandle(log);
    return run;
  }
  if (WaitForSingleObject(process.hProcess, timeout_ms) != WAIT_OBJECT_0 && end_after_timeout) {
    ADD_FAILURE() << command << " did not end";
    TerminateProcess(process.hProcess, 1);
  }
  GetExitCodeProcess(process.hProcess, &run.exit_code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  CloseHandle(log);
  if (std::FILE* file = std::fopen(log_path.c_str(), "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) run.output.append(buffer, n);
    std::fclose(file);
  }
  return run;
}

}  // namespace kor::test
