#include "shell/win32/single_instance.h"

#include <aclapi.h>
#include <sddl.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "shell/win32/text.h"

namespace tpn::shell::win32 {

namespace {

constexpr DWORD kMaxMessage = 1 << 20;
// Numbered pipe names a running instance may take when another process holds the first.
constexpr int kPipeNames = 4;
// Clients served at once; a further one waits for a free pipe instance.
constexpr DWORD kMaxPipeInstances = 16;

struct Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  Handle() = default;
  explicit Handle(HANDLE handle) : h(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { close(); }
  void close() {
    if (h != INVALID_HANDLE_VALUE && h != nullptr) CloseHandle(h);
    h = INVALID_HANDLE_VALUE;
  }
  bool valid() const { return h != INVALID_HANDLE_VALUE && h != nullptr; }
};

DWORD current_session() {
  DWORD session = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  return session;
}

// The current user's SID in the token's own buffer.
std::vector<unsigned char> token_user() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
    buffer.clear();
  CloseHandle(token);
  return buffer;
}

PSID user_sid(std::vector<unsigned char>& token) {
  return token.empty() ? nullptr : reinterpret_cast<TOKEN_USER*>(token.data())->User.Sid;
}

// A security descriptor that owns the object to the current user and lets no one else in.
struct UserOnly {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  UserOnly() {
    const std::wstring sid = current_user_sid();
    if (sid.empty()) return;
    const std::wstring sddl = L"O:" + sid + L"D:P(A;;GA;;;" + sid + L")";
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                             &descriptor, nullptr))
      attributes.lpSecurityDescriptor = descriptor;
  }
  UserOnly(const UserOnly&) = delete;
  UserOnly& operator=(const UserOnly&) = delete;
  ~UserOnly() {
    if (descriptor != nullptr) LocalFree(descriptor);
  }
  SECURITY_ATTRIBUTES* get() { return descriptor == nullptr ? nullptr : &attributes; }
};

// One read or write on an overlapped handle, given up after `timeout`. ERROR_MORE_DATA (a
// message longer than the buffer) counts as done, with GetLastError() saying so.
bool transfer(HANDLE h, bool write, void* data, DWORD size, DWORD& done,
              std::chrono::milliseconds timeout) {
  done = 0;
  OVERLAPPED ov{};
  Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event.valid()) return false;
  ov.hEvent = event.h;
  const BOOL ok =
      write ? WriteFile(h, data, size, nullptr, &ov) : ReadFile(h, data, size, nullptr, &ov);
  if (!ok) {
    const DWORD err = GetLastError();
    if (err != ERROR_IO_PENDING && err != ERROR_MORE_DATA) return false;
    if (err == ERROR_IO_PENDING &&
        WaitForSingleObject(event.h, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
      CancelIoEx(h, &ov);
      GetOverlappedResult(h, &ov, &done, TRUE);  // the buffer is ours again only after this
      SetLastError(ERROR_TIMEOUT);
      return false;
    }
  }
  if (GetOverlappedResult(h, &ov, &done, FALSE)) {
    SetLastError(ERROR_SUCCESS);
    return true;
  }
  return GetLastError() == ERROR_MORE_DATA;
}

// One whole message, or nothing when it is malformed, too long or slow to come.
std::optional<std::string> read_message(HANDLE pipe, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string message;
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    DWORD got = 0;
    if (!transfer(pipe, false, buffer, sizeof buffer, got, left)) return std::nullopt;
    const bool more = GetLastError() == ERROR_MORE_DATA;
    message.append(buffer, got);
    if (message.size() > kMaxMessage) return std::nullopt;
    if (!more) return message;
  }
}

void serve_one(HANDLE raw, const std::function<bool(SecondStart)>& deliver) {
  Handle pipe(raw);
  auto message = read_message(pipe.h, kPipeTimeout);
  auto start = message ? decode_second_start(*message) : std::nullopt;
  if (start && deliver(std::move(*start))) {
    char ack = '1';
    DWORD n = 0;
    // Disconnecting discards what the client has not read yet: wait (bounded) for the client
    // to close its end after reading the answer.
    if (transfer(pipe.h, true, &ack, 1, n, kPipeTimeout)) {
      char rest[64];
      (void)transfer(pipe.h, false, rest, sizeof rest, n, kPipeTimeout);
    }
  }
  DisconnectNamedPipe(pipe.h);
}

// True when some process serves a pipe of this name. FILE_FLAG_FIRST_PIPE_INSTANCE refuses such
// a name too, and without the race between this look and the creation; it is looked at first
// because not every implementation of the call honours the flag (wine 8 does not).
bool name_in_use(const std::wstring& name) {
  if (WaitNamedPipeW(name.c_str(), 1)) return true;
  return GetLastError() != ERROR_FILE_NOT_FOUND;
}

HANDLE create_pipe(const std::wstring& name, bool first, SECURITY_ATTRIBUTES* security) {
  const DWORD open_mode =
      PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
  return CreateNamedPipeW(
      name.c_str(), open_mode,
      PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
      kMaxPipeInstances, 4096, 4096, 0, security);
}

// Waits for a client on a fresh pipe instance; false when the connection failed.
bool wait_for_client(HANDLE pipe) {
  OVERLAPPED ov{};
  Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event.valid()) return false;
  ov.hEvent = event.h;
  if (ConnectNamedPipe(pipe, &ov)) return true;
  const DWORD err = GetLastError();
  if (err == ERROR_PIPE_CONNECTED) return true;
  if (err != ERROR_IO_PENDING) return false;
  DWORD ignored = 0;
  return GetOverlappedResult(pipe, &ov, &ignored, TRUE) != FALSE;
}

// True when the pipe's owner is the current user: a pipe that another user put up under our
// name gets nothing.
bool owned_by_current_user(HANDLE pipe) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(pipe, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                      nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  std::vector<unsigned char> token = token_user();
  const PSID self = user_sid(token);
  const bool same = owner != nullptr && self != nullptr && EqualSid(owner, self);
  LocalFree(descriptor);
  return same;
}

std::chrono::milliseconds left_until(std::chrono::steady_clock::time_point deadline) {
  return std::max(std::chrono::milliseconds(0),
                  std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now()));
}

}  // namespace

std::wstring current_user_sid() {
  std::vector<unsigned char> token = token_user();
  const PSID sid = user_sid(token);
  wchar_t* text = nullptr;
  if (sid == nullptr || !ConvertSidToStringSidW(sid, &text)) return {};
  std::wstring out(text);
  LocalFree(text);
  return out;
}

std::wstring instance_mutex_name(std::string_view app_id) {
  return L"Local\\" + widen(app_id) + L".instance." + current_user_sid();
}

std::vector<std::wstring> instance_pipe_names(std::string_view app_id) {
  const std::wstring base = L"\\\\.\\pipe\\" + widen(app_id) + L".instance." + current_user_sid() +
                            L"." + std::to_wstring(current_session());
  std::vector<std::wstring> names = {base};
  for (int i = 1; i < kPipeNames; ++i) names.push_back(base + L"." + std::to_wstring(i));
  return names;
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
  UserOnly security;
  SetLastError(0);
  guard.mutex = CreateMutexW(security.get(), FALSE, instance_mutex_name(app_id).c_str());
  const DWORD err = GetLastError();
  if (guard.mutex == nullptr) {
    // The mutex of an instance running elevated (or under a descriptor we may not open) is
    // still that instance's: hand over to it.
    if (err == ERROR_ACCESS_DENIED) {
      guard.first = false;
      return std::nullopt;
    }
    return "cannot create the instance mutex: " + error_text(err);
  }
  guard.first = err != ERROR_ALREADY_EXISTS;
  return std::nullopt;
}

void serve_second_starts(std::string_view app_id, std::function<bool(SecondStart)> deliver) {
  std::thread([names = instance_pipe_names(app_id), deliver = std::move(deliver)] {
    UserOnly security;
    // The first free name, created as its first instance so that no pipe another process put
    // up is joined. A previous instance that has just ended (a relaunch) may still hold a
    // name for a moment, so all of them are tried again for a while before giving up.
    std::wstring name;
    HANDLE pipe = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && pipe == INVALID_HANDLE_VALUE; ++attempt) {
      for (const std::wstring& candidate : names) {
        if (name_in_use(candidate)) continue;
        pipe = create_pipe(candidate, true, security.get());
        if (pipe != INVALID_HANDLE_VALUE) {
          name = candidate;
          break;
        }
      }
      if (pipe == INVALID_HANDLE_VALUE) Sleep(100);
    }
    if (pipe == INVALID_HANDLE_VALUE) return;  // every name is held: second starts time out
    for (;;) {
      if (pipe == INVALID_HANDLE_VALUE) {
        pipe = create_pipe(name, false, security.get());
        if (pipe == INVALID_HANDLE_VALUE) {
          Sleep(100);  // every instance is serving a client
          continue;
        }
      }
      if (wait_for_client(pipe)) {
        std::thread(serve_one, pipe, std::cref(deliver)).detach();
      } else {
        CloseHandle(pipe);
      }
      pipe = INVALID_HANDLE_VALUE;
    }
  }).detach();
}

std::optional<std::string> hand_over(std::string_view app_id, const SecondStart& start,
                                     std::chrono::milliseconds patience) {
  const std::string message = encode_second_start(start);
  if (message.size() > kMaxMessage) return "the arguments are too long to hand over";
  const std::vector<std::wstring> names = instance_pipe_names(app_id);
  const auto deadline = std::chrono::steady_clock::now() + patience;
  std::string last_failure = error_text(ERROR_FILE_NOT_FOUND);
  for (;;) {
    for (const std::wstring& name : names) {
      // Identification only: a pipe server may learn who we are, never act as us.
      Handle pipe(CreateFileW(
          name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
          FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
      if (!pipe.valid()) {
        const DWORD err = GetLastError();
        if (err != ERROR_FILE_NOT_FOUND) last_failure = error_text(err);
        continue;
      }
      if (!owned_by_current_user(pipe.h)) {
        last_failure = "a pipe of another user holds the instance's name";
        continue;
      }
      DWORD mode = PIPE_READMODE_MESSAGE;
      SetNamedPipeHandleState(pipe.h, &mode, nullptr, nullptr);
      // This start was just launched by the user and may bring windows forward; the running
      // instance, a background process, may not unless we let it.
      ULONG server = 0;
      if (GetNamedPipeServerProcessId(pipe.h, &server)) AllowSetForegroundWindow(server);
      std::string out = message;
      DWORD n = 0;
      if (!transfer(pipe.h, true, out.data(), static_cast<DWORD>(out.size()), n, kPipeTimeout) ||
          n != out.size()) {
        last_failure = "cannot hand the arguments over: " + error_text(GetLastError());
        continue;
      }
      char ack = 0;
      if (transfer(pipe.h, false, &ack, 1, n, kPipeTimeout) && n == 1 && ack == '1')
        return std::nullopt;
      last_failure = "the running instance did not take the arguments";
    }
    if (std::chrono::steady_clock::now() >= deadline)
      return "the running instance does not answer: " + last_failure;
    Sleep(50);
  }
}

std::optional<std::string> claim_or_hand_over(std::string_view app_id, const SecondStart& start,
                                              InstanceGuard& guard,
                                              std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    if (auto error = claim_instance(app_id, guard)) return error;
    if (guard.first) return std::nullopt;
    // Our handle would keep the mutex in existence after the running instance has ended.
    if (guard.mutex != nullptr) CloseHandle(guard.mutex);
    guard.mutex = nullptr;
    const auto slice = std::min(left_until(deadline), std::chrono::milliseconds(1000));
    auto error = hand_over(app_id, start, slice);
    if (!error) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) return error;
  }
}

}  // namespace tpn::shell::win32
