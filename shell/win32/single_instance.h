// The single-instance guard on Windows.
//
// The first instance owns a named mutex keyed by the application identifier and serves a named
// pipe of the same key. A later start finds the mutex taken, connects to the pipe, sends its
// arguments and working directory as one JSON message ({"args":[...],"cwd":"..."}), waits for
// the one-byte answer that says the running instance has them, and ends with status 0.
// The mutex lives in the session's namespace and the pipe name carries the session number, so
// two users on one machine each have their own instance.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tpn::shell::win32 {

struct SecondStart {
  std::vector<std::string> args;  // program first
  std::string cwd;
};

std::wstring instance_mutex_name(std::string_view app_id);
std::wstring instance_pipe_name(std::string_view app_id);

// The pipe message and its reading; a malformed message gives nothing.
std::string encode_second_start(const SecondStart& start);
std::optional<SecondStart> decode_second_start(std::string_view message);

struct InstanceGuard {
  HANDLE mutex = nullptr;
  bool first = false;  // this process is the running instance
};

// Takes the mutex, or finds it taken. An error description when neither can be said.
std::optional<std::string> claim_instance(std::string_view app_id, InstanceGuard& guard);

// In the first instance: serves the pipe on a thread of its own for the rest of the process;
// `deliver` runs on that thread for every second start.
void serve_second_starts(std::string_view app_id, std::function<void(SecondStart)> deliver);

// In a second start: hands `start` to the running instance, waiting at most `patience` for it
// to listen. An error description on failure.
std::optional<std::string> hand_over(std::string_view app_id, const SecondStart& start,
                                     std::chrono::milliseconds patience = std::chrono::seconds(10));

}  // namespace tpn::shell::win32
