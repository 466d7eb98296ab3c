#include "HttpExchange.h"

#include <curl/curl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "Base64.h"
#include "CurlHandle.h"
#include "FormEncoding.h"
#include "PrefetchedGets.h"
#include "address/Ipv4Address.h"
#include "common/LocalFailure.h"
#include "common/TextChars.h"

namespace kvl {

namespace {

using TClock = std::chrono::steady_clock;

// A device that refused the password on 65480 gets a moment before the retry.
constexpr auto kAuthRetryDelay = std::chrono::milliseconds(100);

// What the callbacks learn about one transfer; libcurl's own status code is
// not trusted (it reads "http/1.1 404" as 200).
struct TTransfer {
  CURL* curl = nullptr;
  bool isGet = true;
  std::size_t maxBodyBytes = 0;
  TClock::duration stallTimeout{};
  const std::atomic<bool>* cancel = nullptr;

  std::string body;  // kept for a GET only
  std::size_t bodyBytes = 0;
  int status = 0;                 // of the last status line; 0 until one arrived
  bool inHeaderBlock = false;     // between a status line and its empty line
  bool finalHeadersRead = false;  // later header lines are trailers
  bool connected = false;
  bool tooLarge = false;
  bool stalled = false;
  bool outOfMemory = false;
  bool cancelled = false;
  int localError = 0;  // errno of a socket this computer could not open
  TClock::time_point lastActivity{};
  curl_off_t lastDownloaded = 0;
  curl_off_t lastUploaded = 0;
};

bool StartsWithHttpSlash(std::string_view word) {
  constexpr std::string_view kPrefix = "HTTP/";
  return word.size() >= kPrefix.size() &&
         EqualsIgnoringAsciiCase(word.substr(0, kPrefix.size()), kPrefix);
}

std::string_view NextWord(std::string_view& rest) {
  const std::size_t start = rest.find_first_not_of(" \t");
  if (start == std::string_view::npos) {
    rest = {};
    return {};
  }
  rest.remove_prefix(start);
  const std::size_t end = std::min(rest.find_first_of(" \t"), rest.size());
  const std::string_view word = rest.substr(0, end);
  rest.remove_prefix(end);
  return word;
}

// The status code of a status line, or -1 when the line is not one.
int ParseStatusLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (!StartsWithHttpSlash(NextWord(line))) return -1;
  const std::string_view code = NextWord(line);
  int status = -1;
  const auto [end, error] = std::from_chars(code.data(), code.data() + code.size(), status);
  if (code.empty() || error != std::errc() || end != code.data() + code.size() || status < 0) {
    return -1;
  }
  return status;
}

bool IsEmptyLine(std::string_view line) {
  return line == "\r\n" || line == "\n";
}

bool IsInterim(int status) {
  return status >= 100 && status < 200;
}

size_t OnHeaderLine(char* buffer, size_t size, size_t count, void* userData) {
  auto& transfer = *static_cast<TTransfer*>(userData);
  const std::string_view line(buffer, size * count);
  transfer.lastActivity = TClock::now();
  if (transfer.finalHeadersRead) return line.size();
  if (!transfer.inHeaderBlock) {
    const int status = ParseStatusLine(line);
    if (status < 0) return 0;
    transfer.status = status;
    transfer.inHeaderBlock = true;
    return line.size();
  }
  if (IsEmptyLine(line)) {
    transfer.inHeaderBlock = false;
    transfer.finalHeadersRead = !IsInterim(transfer.status);
    // A GET wants the page and nothing else: a refusal is decided once its
    // header block is complete, and its body is never read.
    if (transfer.finalHeadersRead && transfer.isGet && transfer.status != 200) return 0;
  }
  return line.size();
}

size_t OnBodyBytes(char* buffer, size_t size, size_t count, void* userData) {
  auto& transfer = *static_cast<TTransfer*>(userData);
  const std::size_t length = size * count;
  transfer.lastActivity = TClock::now();
  // Bodies without a declared length are bounded here, where they arrive.
  if (length > transfer.maxBodyBytes - transfer.bodyBytes) {
    transfer.tooLarge = true;
    return 0;
  }
  if (transfer.isGet) {
    try {
      // A declared length is taken at once (it is within the cap by now), so
      // that a large page is not copied again and again as it grows.
      curl_off_t declared = -1;
      if (transfer.bodyBytes == 0 &&
          curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared) ==
              CURLE_OK &&
          declared > 0) {
        transfer.body.reserve(std::min(static_cast<std::size_t>(declared), transfer.maxBodyBytes));
      }
      transfer.body.append(buffer, length);
    } catch (const std::bad_alloc&) {
      transfer.outOfMemory = true;
      return 0;
    }
  }
  transfer.bodyBytes += length;
  return length;
}

int OnConnected(void* userData, char*, char*, int, int) {
  auto& transfer = *static_cast<TTransfer*>(userData);
  transfer.connected = true;
  transfer.lastActivity = TClock::now();
  return CURL_PREREQFUNC_OK;
}

// The socket of the connection, opened here so that a failure of this
// computer (out of descriptors or memory) is told from the device's silence.
curl_socket_t OnOpenSocket(void* userData, curlsocktype, curl_sockaddr* address) {
  auto& transfer = *static_cast<TTransfer*>(userData);
  const curl_socket_t fd =
      socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (fd == CURL_SOCKET_BAD) transfer.localError = errno;
  return fd;
}

// Tells the caller of a failure of this computer during the request.
void ReportLocalFailure(CURLcode code, CURL* curl, const TTransfer& transfer,
                        const TExchangeOptions& options) {
  if (options.localError == nullptr) return;
  int error = transfer.localError;
  if (error == 0 && (code == CURLE_OUT_OF_MEMORY || transfer.outOfMemory)) error = ENOMEM;
  long connectErrno = 0;
  if (error == 0 && code == CURLE_COULDNT_CONNECT &&
      curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &connectErrno) == CURLE_OK &&
      IsLocalFailure(static_cast<int>(connectErrno))) {
    error = static_cast<int>(connectErrno);
  }
  if (error != 0) *options.localError = error;
}

bool IsCancelled(const std::atomic<bool>* cancel) {
  return cancel != nullptr && cancel->load();
}

// Aborts a transfer in which no byte moved for the stall time. Connecting is
// bounded by its own time-out, so the clock runs only once connected. A
// cancel aborts in any phase: libcurl calls this at least once a second.
int OnProgress(void* userData, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
  auto& transfer = *static_cast<TTransfer*>(userData);
  if (IsCancelled(transfer.cancel)) {
    transfer.cancelled = true;
    return 1;
  }
  const TClock::time_point now = TClock::now();
  if (downloaded != transfer.lastDownloaded || uploaded != transfer.lastUploaded) {
    transfer.lastDownloaded = downloaded;
    transfer.lastUploaded = uploaded;
    transfer.lastActivity = now;
  }
  if (!transfer.connected || now - transfer.lastActivity < transfer.stallTimeout) return 0;
  transfer.stalled = true;
  return 1;
}

bool IsSuccess(int status) {
  return status >= 200 && status < 300;
}

// A failed transfer whose reply carried a status: a GET is decided once its
// header block is complete, as a reply cut off inside it carries no usable
// status; 401 and 404 say what the unit meant even when the body broke.
TExchangeOutcome FailureOutcome(const TTransfer& transfer) {
  if (transfer.isGet && !transfer.finalHeadersRead) return {TOutcomeKind::BrokenReply, 0};
  if (transfer.status == 401 || transfer.status == 404)
    return OutcomeOfStatus(transfer.status, false);
  if (!transfer.finalHeadersRead) return {TOutcomeKind::BrokenReply, 0};
  // A refusal stays one whatever became of its body; a success cut short is broken.
  const bool success = transfer.isGet ? transfer.status == 200 : IsSuccess(transfer.status);
  if (!success) return OutcomeOfStatus(transfer.status, false);
  return {TOutcomeKind::BrokenReply, transfer.status};
}

// A connection that this computer could not even start is its own failure.
bool IsLocalFailure(CURL* curl) {
  long osErrno = 0;
  if (curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osErrno) != CURLE_OK) return false;
  return osErrno == EMFILE || osErrno == ENFILE || osErrno == ENOBUFS || osErrno == ENOMEM;
}

TExchangeOutcome Classify(CURLcode code, const TTransfer& transfer, bool uploadBroken,
                          bool deadlineBoundsConnect) {
  // Failures raised by our own callbacks carry no usable status.
  if (transfer.outOfMemory) return {TOutcomeKind::LocalError, 0};
  if (transfer.cancelled) return {TOutcomeKind::Cancelled, 0};
  if (transfer.tooLarge) return {TOutcomeKind::TooLarge, 0};
  if (transfer.stalled) return {TOutcomeKind::Stalled, 0};
  switch (code) {
    case CURLE_OK:
      if (!transfer.finalHeadersRead) return {TOutcomeKind::BrokenReply, 0};
      // A GET takes the page only; a post takes a success.
      return OutcomeOfStatus(transfer.status,
                             transfer.isGet ? transfer.status == 200 : IsSuccess(transfer.status));
    case CURLE_PARTIAL_FILE:
      // The device closed before the end its framing announced: a page cut
      // short would show as empty settings, which Apply would then write.
      return transfer.finalHeadersRead ? FailureOutcome(transfer)
                                       : TExchangeOutcome{TOutcomeKind::BrokenReply, 0};
    case CURLE_FILESIZE_EXCEEDED:  // a declared length over the limit
      return {TOutcomeKind::TooLarge, 0};
    case CURLE_COULDNT_CONNECT:
      return {IsLocalFailure(transfer.curl) ? TOutcomeKind::LocalError : TOutcomeKind::NoAnswer, 0};
    case CURLE_OPERATION_TIMEDOUT:
      return {transfer.connected || deadlineBoundsConnect ? TOutcomeKind::Deadline
                                                          : TOutcomeKind::NoAnswer,
              0};
    case CURLE_RECV_ERROR:
      // A connection broken during the upload shows up here too; that is a
      // failure to send, not an unusable reply.
      return uploadBroken ? TExchangeOutcome{TOutcomeKind::SendFailed, 0}
                          : FailureOutcome(transfer);
    case CURLE_SEND_ERROR:
      return {TOutcomeKind::SendFailed, 0};
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WRITE_ERROR:
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_BAD_CONTENT_ENCODING:
      return FailureOutcome(transfer);
    case CURLE_OUT_OF_MEMORY:
    case CURLE_FAILED_INIT:
      return {TOutcomeKind::LocalError, 0};
    default:
      return {TOutcomeKind::BrokenReply, 0};
  }
}

// The exchange's result for its outcome: a post whose reply was read whole is
// erOk whatever its status (the outcome says whether the unit took it).
TExchangeResult ResultOf(const TExchangeOutcome& outcome, const TTransfer& transfer,
                         CURLcode code) {
  if (!transfer.isGet && code == CURLE_OK && transfer.finalHeadersRead) return erOk;
  return ExchangeResultOf(outcome);
}

void Report(TExchangeOutcome* target, const TExchangeOutcome& outcome) {
  if (target != nullptr) *target = outcome;
}

// Reports the outcome and returns its result, for the failures before a transfer.
TExchangeResult Failed(TExchangeOutcome* target, TOutcomeKind kind) {
  const TExchangeOutcome outcome{kind, 0};
  Report(target, outcome);
  return ExchangeResultOf(outcome);
}

// The handle of this thread's TExchangeThreadHandle, when one lives.
thread_local TCurlHandle* tThreadHandle = nullptr;

// One request on its own connection. postBody is null for a GET; pageText
// receives the body of a successful GET.
TExchangeResult PerformRequest(const std::string& address, const std::string& password, int port,
                               const std::string& page, const std::string* postBody,
                               std::string& pageText, const TExchangeOptions& options,
                               TExchangeOutcome* outcome) {
  if (IsCancelled(options.cancel)) return Failed(outcome, TOutcomeKind::Cancelled);
  std::optional<TCurlHandle> ownHandle;
  TCurlHandle* const reused = tThreadHandle;
  if (reused != nullptr) reused->Reset();
  TCurlHandle& handle = reused != nullptr ? *reused : ownHandle.emplace();
  if (!handle) {
    if (options.localError != nullptr) *options.localError = ENOMEM;
    return Failed(outcome, TOutcomeKind::LocalError);
  }

  // The device checks the Host line against what the user typed, while the
  // connection must go to the address's decimal meaning (libcurl reads a
  // leading zero as octal).
  const std::string url =
      "http://" + AddressText(IpToLongWord(address)) + ':' + std::to_string(port) + '/' + page;
  const std::string hostLine = HostLine(address, port);
  const std::string authorizationLine = AuthorizationLine(password);
  bool headersOk =
      handle.AddHeader(hostLine.c_str()) && handle.AddHeader(authorizationLine.c_str()) &&
      // Empty values remove libcurl's own headers of these names.
      handle.AddHeader("Accept:") && handle.AddHeader("Expect:") && handle.AddHeader("User-Agent:");
  if (postBody != nullptr) {
    const std::string lengthLine = "Content-Length: " + std::to_string(postBody->size());
    headersOk = headersOk && handle.AddHeader("Content-Type: application/x-www-form-urlencoded") &&
                handle.AddHeader(lengthLine.c_str());
  }
  if (!headersOk) return Failed(outcome, TOutcomeKind::LocalError);

  TTransfer transfer;
  transfer.curl = handle.Get();
  transfer.isGet = postBody == nullptr;
  transfer.maxBodyBytes = options.maxBodyBytes;
  transfer.stallTimeout = options.stallTimeout;
  transfer.cancel = options.cancel;

  CURL* curl = handle.Get();
  bool optionsOk = true;
  const auto set = [&](CURLoption option, auto value) {
    optionsOk = optionsOk && curl_easy_setopt(curl, option, value) == CURLE_OK;
  };
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_PROTOCOLS_STR, "http");
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_PROXY, "");  // else http_proxy from the environment is obeyed
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_FORBID_REUSE, 1L);
  set(CURLOPT_FRESH_CONNECT, 1L);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_HTTPHEADER, handle.Headers());
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count()));
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(options.totalTimeout.count()));
  set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBodyBytes));
  set(CURLOPT_HEADERFUNCTION, &OnHeaderLine);
  set(CURLOPT_HEADERDATA, &transfer);
  set(CURLOPT_WRITEFUNCTION, &OnBodyBytes);
  set(CURLOPT_WRITEDATA, &transfer);
  set(CURLOPT_PREREQFUNCTION, &OnConnected);
  set(CURLOPT_PREREQDATA, &transfer);
  set(CURLOPT_XFERINFOFUNCTION, &OnProgress);
  set(CURLOPT_XFERINFODATA, &transfer);
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_OPENSOCKETFUNCTION, &OnOpenSocket);
  set(CURLOPT_OPENSOCKETDATA, &transfer);
  if (postBody != nullptr) {
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDS, postBody->data());
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postBody->size()));
  } else {
    set(CURLOPT_HTTPGET, 1L);
  }
  if (!optionsOk) return Failed(outcome, TOutcomeKind::LocalError);

  const CURLcode code = curl_easy_perform(curl);
  // Connecting is bounded by the shorter of the two time-outs; when that is
  // the overall one, giving up is an error of the exchange, not no response.
  const bool deadlineBoundsConnect = options.totalTimeout <= options.connectTimeout;
  bool uploadBroken = false;
  if (postBody != nullptr && code == CURLE_RECV_ERROR) {
    curl_off_t uploaded = 0;
    uploadBroken = curl_easy_getinfo(curl, CURLINFO_SIZE_UPLOAD_T, &uploaded) != CURLE_OK ||
                   uploaded < static_cast<curl_off_t>(postBody->size());
  }
  ReportLocalFailure(code, curl, transfer, options);
  const TExchangeOutcome classified = Classify(code, transfer, uploadBroken, deadlineBoundsConnect);
  Report(outcome, classified);
  const TExchangeResult result = ResultOf(classified, transfer, code);
  if (result == erOk && transfer.isGet) pageText = std::move(transfer.body);
  return result;
}

// The port order and retries shared by fetching and sending. knownPort 0
// means discovery: the ports in order (65480, then 80), the next one only
// when the one before gave no response. Returns the result of the last
// attempt; port is where it succeeded, else 0.
TExchangeResult WithPortRetries(int knownPort, const std::array<int, 2>& ports,
                                const std::function<TExchangeResult(int)>& attempt, int& port) {
  port = 0;
  int lastPort = knownPort;
  TExchangeResult result = erNoResponse;
  bool firstUnanswered = true;  // discovery goes on to the second port
  if (knownPort != 0) {
    result = attempt(knownPort);
    if (result == erAuthError) result = attempt(knownPort);
  } else if (ports[0] != 0) {
    lastPort = ports[0];
    result = attempt(ports[0]);
    firstUnanswered = result == erNoResponse;
    if (result == erAuthError) {
      std::this_thread::sleep_for(kAuthRetryDelay);
      result = attempt(ports[0]);
    }
  }
  if (knownPort == 0 && firstUnanswered && ports[1] != 0) {
    lastPort = ports[1];
    result = attempt(ports[1]);
    if (result == erAuthError) result = attempt(ports[1]);
  }
  if (result == erOk) port = lastPort;
  return result;
}

}  // namespace

std::string HostLine(const std::string& address, int port) {
  return "Host: " + address + ':' + std::to_string(port);
}

std::string AuthorizationLine(const std::string& password) {
  return "Authorization: Basic " + Base64Encode(":" + password);
}

TExchangeThreadHandle::TExchangeThreadHandle() {
  if (tThreadHandle != nullptr) return;
  // Without a handle of its own the thread goes on as without this object.
  auto handle = std::make_unique<TCurlHandle>();
  if (!*handle) return;
  FHandle = std::move(handle);
  tThreadHandle = FHandle.get();
}

TExchangeThreadHandle::~TExchangeThreadHandle() {
  if (FHandle) tThreadHandle = nullptr;
}

THttpLibrary::THttpLibrary() {
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    throw std::runtime_error("The HTTP library could not be initialised");
  }
}

THttpLibrary::~THttpLibrary() {
  curl_global_cleanup();
}

TExchangeResult HttpGetDevicePage(const std::string& address, const std::string& password, int port,
                                  const std::string& page, std::string& pageText,
                                  const TExchangeOptions& options, TExchangeOutcome* outcome) {
  pageText.clear();
  try {
    if (!IsHostIpAddress(address)) return Failed(outcome, TOutcomeKind::BadAddress);
    if (options.prefetched != nullptr) {
      if (std::optional<TPrefetchedGet> get = options.prefetched->Take(port, page, password)) {
        Report(outcome, get->outcome);
        const TExchangeResult result = ExchangeResultOf(get->outcome);
        if (result == erOk) pageText = std::move(get->body);
        return result;
      }
    }
    return PerformRequest(address, password, port, page, nullptr, pageText, options, outcome);
  } catch (const std::exception&) {
    pageText.clear();
    return Failed(outcome, TOutcomeKind::LocalError);
  }
}

TExchangeResult HttpPostDeviceSettings(const std::string& address, const std::string& password,
                                       int port, const ParamList& params,
                                       const TExchangeOptions& options, TExchangeOutcome* outcome) {
  try {
    if (!IsHostIpAddress(address)) return Failed(outcome, TOutcomeKind::BadAddress);
    const std::string body = EncodeFormData(params);
    std::string unusedPageText;
    return PerformRequest(address, password, port, "setup.cgi", &body, unusedPageText, options,
                          outcome);
  } catch (const std::exception&) {
    return Failed(outcome, TOutcomeKind::LocalError);
  }
}

TExchangeResult FetchDevicePage(const std::string& address, const std::string& password,
                                const std::string& page, std::string& pageText, int& port,
                                const TExchangeOptions& options, TExchangeOutcome* outcome) {
  pageText.clear();
  const int knownPort = port;
  port = 0;
  try {
    if (!IsHostIpAddress(address)) return Failed(outcome, TOutcomeKind::BadAddress);
    return WithPortRetries(
        knownPort, options.ports,
        [&](int tryPort) {
          return HttpGetDevicePage(address, password, tryPort, page, pageText, options, outcome);
        },
        port);
  } catch (const std::exception&) {
    pageText.clear();
    port = 0;
    return Failed(outcome, TOutcomeKind::LocalError);
  }
}

TExchangeResult SendDeviceSettings(const std::string& address, const std::string& password,
                                   const ParamList& params, const TExchangeOptions& options,
                                   TExchangeOutcome* outcome) {
  try {
    if (!IsHostIpAddress(address)) return Failed(outcome, TOutcomeKind::BadAddress);
    int unusedPort = 0;
    return WithPortRetries(
        0, options.ports,
        [&](int tryPort) {
          return HttpPostDeviceSettings(address, password, tryPort, params, options, outcome);
        },
        unusedPort);
  } catch (const std::exception&) {
    return Failed(outcome, TOutcomeKind::LocalError);
  }
}

}  // namespace kvl
