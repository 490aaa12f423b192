/*
 * Passes the arguments of a second start to the process already running. claim_instance settles
 * which of the two a process is. The first calls serve_second_starts, whose detached thread takes
 * one connection at a time through serve_one; a later one calls hand_over, which retries until the
 * pipe opens, writes one message and waits for the answer. Both ends must agree on the pipe name,
 * the JSON form, the size limit and the '1' answer.
 */
#include "shell/win32/single_instance.h"

#include <nlohmann/json.hpp>
#include <thread>

#include "shell/win32/text.h"

namespace tpn::shell::win32 {

namespace {

// 1 MiB, checked at both ends: hand_over refuses a larger message before writing it, and serve_one
// drops one without answering.
constexpr DWORD kMaxMessage = 1 << 20;

std::wstring session_suffix() {
  DWORD session = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  return L"." + std::to_wstring(session);
}

struct Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE && h != nullptr) CloseHandle(h);
  }
};

void serve_one(HANDLE pipe, const std::function<void(SecondStart)>& deliver) {
  std::string message;
  char buffer[4096];
  for (;;) {
    DWORD got = 0;
    // A read that fails with ERROR_MORE_DATA has still filled the buffer, so the bytes are
    // appended before the result is checked. A 10000-byte message arrives as 4096, 4096 and 1808
    // bytes, and only the last read succeeds.
    const BOOL ok = ReadFile(pipe, buffer, sizeof buffer, &got, nullptr);
    message.append(buffer, got);
    if (message.size() > kMaxMessage) return;
    if (ok) break;
    if (GetLastError() != ERROR_MORE_DATA) return;
  }
  auto start = decode_second_start(message);
  if (!start) return;
  deliver(std::move(*start));
  // The answer goes out only after deliver has returned; a message that is too large or malformed
  // gets none, which hand_over reports as not taken.
  const char ack = '1';
  DWORD written = 0;
  WriteFile(pipe, &ack, 1, &written, nullptr);
  // Waits until the client has read the answer, since the disconnect that follows in the caller
  // discards unread data.
  FlushFileBuffers(pipe);
}

}  // namespace

std::wstring instance_mutex_name(std::string_view app_id) {
  return L"Local\\" + widen(app_id) + L".instance";
}

std::wstring instance_pipe_name(std::string_view app_id) {
  return L"\\\\.\\pipe\\" + widen(app_id) + L".instance" + session_suffix();
}

std::string encode_second_start(const SecondStart& start) {
  nlohmann::json j = {{"args", start.args}, {"cwd", start.cwd}};
  // Invalid UTF-8 in an argument becomes U+FFFD; the default handler would throw.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<SecondStart> decode_second_start(std::string_view message) {
  // With exceptions off, a syntax error gives a discarded value, which the is_object test rejects.
  // Each contains test must precede its lookup, because [] on a const object requires the key to
  // exist.
  const auto j = nlohmann::json::parse(message, nullptr, false);
  if (!j.is_object() || !j.contains("args") || !j["args"].is_array() || !j.contains("cwd") ||
      !j["cwd"].is_string())
    return std::nullopt;
  SecondStart out;
  for (const auto& a : j["args"]) {
    if (!a.is_string()) return std::nullopt;
    out.args.push_back(a.get<std::string>());
  }
  out.cwd = j["cwd"].get<std::string>();
  return out;
}

std::optional<std::string> claim_instance(std::string_view app_id, InstanceGuard& guard) {
  SetLastError(0);
  // Not asking for ownership is enough: the existence of the name is the sign. It lasts while any
  // process holds a handle, and a later start gets one in guard too.
  guard.mutex = CreateMutexW(nullptr, FALSE, instance_mutex_name(app_id).c_str());
  const DWORD err = GetLastError();
  if (guard.mutex == nullptr) return "cannot create the instance mutex: " + error_text(err);
  guard.first = err != ERROR_ALREADY_EXISTS;
  return std::nullopt;
}

void serve_second_starts(std::string_view app_id, std::function<void(SecondStart)> deliver) {
  std::thread([name = instance_pipe_name(app_id), deliver = std::move(deliver)] {
    bool first_pipe = true;
    // A previous instance that has just given up the mutex (a relaunch) may still hold the
    // pipe for a moment: the first instance is tried again for a while before giving up.
    int first_attempts = 50;
    for (;;) {
      // The first pipe instance is created with FIRST_PIPE_INSTANCE so that no other process
      // can have put a pipe of this name up before us.
      const DWORD open_mode = PIPE_ACCESS_DUPLEX | (first_pipe ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
      Handle pipe{CreateNamedPipeW(
          name.c_str(), open_mode,
          PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
          PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr)};
      if (pipe.h == INVALID_HANDLE_VALUE) {
        // Up to 50 attempts with 49 pauses of 100 ms, about 4.9 seconds. Once a first pipe has
        // been created, later failures are retried without limit.
        if (first_pipe && --first_attempts == 0)
          return;  // someone else owns the name; second starts find no one
        Sleep(100);
        continue;
      }
      first_pipe = false;
      // A client may connect between the creation of the pipe and this call, which then fails with
      // ERROR_PIPE_CONNECTED although the connection is good.
      const BOOL connected =
          ConnectNamedPipe(pipe.h, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED;
      if (connected) serve_one(pipe.h, deliver);
      DisconnectNamedPipe(pipe.h);
    }
  }).detach();
}

std::optional<std::string> hand_over(std::string_view app_id, const SecondStart& start,
                                     std::chrono::milliseconds patience) {
  const std::wstring name = instance_pipe_name(app_id);
  const auto deadline = std::chrono::steady_clock::now() + patience;
  Handle pipe;
  for (;;) {
    pipe.h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                         nullptr);
    if (pipe.h != INVALID_HANDLE_VALUE) break;
    const DWORD err = GetLastError();
    // Tested only after a failed open, so even zero patience gets one attempt. The deadline covers
    // connecting, not the exchange that follows.
    if (std::chrono::steady_clock::now() >= deadline)
      return "the running instance does not answer: " + error_text(err);
    // Busy: every instance is taken; not found: between two instances, or not yet listening.
    if (err == ERROR_PIPE_BUSY) {
      WaitNamedPipeW(name.c_str(), 200);
    } else {
      // WaitNamedPipeW returns at once when no pipe of the name exists, so this case needs a pause
      // of its own.
      Sleep(50);
    }
  }
  DWORD mode = PIPE_READMODE_MESSAGE;
  SetNamedPipeHandleState(pipe.h, &mode, nullptr, nullptr);
  const std::string message = encode_second_start(start);
  if (message.size() > kMaxMessage) return "the arguments are too long to hand over";
  DWORD written = 0;
  if (!WriteFile(pipe.h, message.data(), static_cast<DWORD>(message.size()), &written, nullptr) ||
      written != message.size())
    return "cannot hand the arguments over: " + error_text(GetLastError());
  char ack = 0;
  DWORD got = 0;
  if (!ReadFile(pipe.h, &ack, 1, &got, nullptr) || got != 1 || ack != '1')
    return "the running instance did not take the arguments";
  return std::nullopt;
}

}  // namespace tpn::shell::win32
