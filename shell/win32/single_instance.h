// The single-instance guard on Windows.
//
// The first instance owns a named mutex and serves a named pipe, both named after the
// application identifier and the user's SID (the pipe also after the session), so every user
// has an instance of their own and nobody else's process sits in the way. A later start finds
// the mutex taken (or is denied access to it: an elevated instance of the same user), connects
// to the pipe, checks that the pipe belongs to the same user, grants the running instance the
// right to come to the foreground, sends its arguments and working directory as one JSON
// message ({"args":[...],"cwd":"..."}), waits for the one-byte answer that says the running
// instance has them, and ends with status 0.
//
// The pipe and the mutex are open to the current user only. The pipe's first instance is
// created with FILE_FLAG_FIRST_PIPE_INSTANCE: when another process already holds the name, the
// running instance takes the next of a few numbered names instead of joining that process's
// pipe, and a second start tries the names in turn, skipping any that another user owns or
// that does not answer. Remote clients are refused. Every client is served on a thread of its
// own with every read and write bounded by a timeout, so a client that connects and never
// writes holds up nobody else.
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

// The current user's SID as text ("S-1-5-21-..."); empty when it cannot be read.
std::wstring current_user_sid();

std::wstring instance_mutex_name(std::string_view app_id);
// The pipe names, in the order the running instance tries to create them.
std::vector<std::wstring> instance_pipe_names(std::string_view app_id);

// The pipe message and its reading; a malformed message gives nothing.
std::string encode_second_start(const SecondStart& start);
std::optional<SecondStart> decode_second_start(std::string_view message);

struct InstanceGuard {
  HANDLE mutex = nullptr;
  bool first = false;  // this process is the running instance
};

// Takes the mutex, or finds it taken. An error description when neither can be said.
std::optional<std::string> claim_instance(std::string_view app_id, InstanceGuard& guard);

// In the first instance: serves the pipe on threads of its own for the rest of the process;
// `deliver` runs on a serving thread for every second start and says whether the arguments
// were taken (false while the instance is closing: the second start is then told nothing and
// tries again, and becomes the instance once this one has let go of the mutex).
void serve_second_starts(std::string_view app_id, std::function<bool(SecondStart)> deliver);

// In a second start: hands `start` to the running instance, waiting at most `patience` for it
// to listen. An error description on failure.
std::optional<std::string> hand_over(std::string_view app_id, const SecondStart& start,
                                     std::chrono::milliseconds patience = std::chrono::seconds(10));

// Claims the instance, or hands `start` over to the running one. A running instance that is
// closing does not take the arguments; the start then claims again and becomes the instance
// once that one has ended. `guard.first` tells which way it went; an error description when
// neither worked within `patience`.
std::optional<std::string> claim_or_hand_over(
    std::string_view app_id, const SecondStart& start, InstanceGuard& guard,
    std::chrono::milliseconds patience = std::chrono::seconds(10));

// How long a serving thread waits for a client's message, and a client for the answer.
inline constexpr std::chrono::milliseconds kPipeTimeout{5000};

}  // namespace tpn::shell::win32
