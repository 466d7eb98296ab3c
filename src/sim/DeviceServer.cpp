#include "DeviceServer.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "BasicAuth.h"
#include "FormDecoding.h"
#include "TextChars.h"

namespace kvl::sim {

namespace {

constexpr const char* kHtmlType = "text/html; charset=utf-8";
constexpr std::size_t kMaxRequestBody = std::size_t{1} << 20;

std::string ShortPage(const std::string& title, const std::string& text) {
  return "<!DOCTYPE html>\n<html>\n<head>\n<meta http-equiv=\"Content-Type\" "
         "content=\"text/html; charset=utf-8\">\n<title>" +
         title + "</title>\n</head>\n<body>\n<h1>" + title + "</h1>\n<p>" + text +
         "</p>\n</body>\n</html>\n";
}

// A requested path goes into the log as one printable line.
std::string PrintablePath(const std::string& path) {
  constexpr std::size_t kMaxLength = 200;
  std::string printable;
  for (char c : path.substr(0, kMaxLength)) {
    const auto byte = static_cast<unsigned char>(c);
    printable += byte < 0x20 || byte == 0x7F ? '?' : c;
  }
  if (path.size() > kMaxLength) printable += "...";
  return printable;
}

bool IsFormContentType(const std::string& contentType) {
  static const std::string kFormType = "application/x-www-form-urlencoded";
  if (contentType.size() < kFormType.size() ||
      !kvl::EqualsIgnoringAsciiCase(std::string_view(contentType).substr(0, kFormType.size()),
                                    kFormType)) {
    return false;
  }
  const std::string rest = contentType.substr(kFormType.size());
  return rest.empty() || rest[0] == ';' || rest[0] == ' ';
}

}  // namespace

struct TDeviceServer::TListener {
  int port = 0;
  httplib::Server server;
  std::thread thread;
  std::atomic<bool> finished{false};
};

TDeviceServer::TDeviceServer(TDeviceModel& model, std::string password, std::ostream& log)
    : FModel(model), FPassword(std::move(password)), FLog(log) {}

TDeviceServer::~TDeviceServer() {
  Stop();
}

void TDeviceServer::Log(const std::string& line) {
  std::lock_guard<std::mutex> lock(FLogMutex);
  FLog << line << std::endl;
}

void TDeviceServer::Configure(TListener& listener) {
  httplib::Server& server = listener.server;
  // The configurator opens a connection for every request.
  server.set_keep_alive_max_count(1);
  server.set_payload_max_length(kMaxRequestBody);

  server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    const std::optional<std::string> password =
        req.has_header("Authorization") ? BasicAuthPassword(req.get_header_value("Authorization"))
                                        : std::nullopt;
    if (password && *password == FPassword) return httplib::Server::HandlerResponse::Unhandled;
    res.status = 401;
    res.set_header("WWW-Authenticate", "Basic realm=\"KVL 500 IP\"");
    res.set_content(ShortPage("401 Unauthorized", "Требуется авторизация."), kHtmlType);
    return httplib::Server::HandlerResponse::Handled;
  });

  server.Get("/uiadvanced.html", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(FModelMutex);
    res.set_content(FModel.SettingsPage(), kHtmlType);
  });

  server.Get("/status", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(FModelMutex);
    res.set_content(FModel.StatusPage(), kHtmlType);
  });

  server.Post("/setup.cgi", [this](const httplib::Request& req, httplib::Response& res) {
    if (!IsFormContentType(req.get_header_value("Content-Type"))) {
      res.status = 415;
      res.set_content(ShortPage("415 Unsupported Media Type",
                                "Ожидается форма application/x-www-form-urlencoded."),
                      kHtmlType);
      return;
    }
    const std::vector<TFormField> fields = DecodeFormBody(req.body);
    TApplySummary summary;
    {
      std::lock_guard<std::mutex> lock(FModelMutex);
      summary = FModel.Apply(fields);
    }
    res.set_content(ShortPage("Настройки сохранены",
                              "Изменено: " + std::to_string(summary.changed.size()) +
                                  ", пропущено: " + std::to_string(summary.ignored) +
                                  ", отклонено: " + std::to_string(summary.refused) + "."),
                    kHtmlType);
  });

  // A status without a page of its own (404 above all) gets a short one.
  server.set_error_handler(
      httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        res.set_content(ShortPage(std::to_string(res.status), "Запрос не выполнен."), kHtmlType);
        return httplib::Server::HandlerResponse::Handled;
      }));

  server.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
    Log(req.method + " " + PrintablePath(req.path) + " " + std::to_string(res.status));
  });
}

bool TDeviceServer::Start(const std::string& address, const std::vector<int>& ports,
                          std::string& error) {
  Stop();
  for (int port : ports) {
    auto listener = std::make_unique<TListener>();
    listener->port = port;
    Configure(*listener);
    if (!listener->server.bind_to_port(address, port)) {
      error = "cannot listen on " + address + ":" + std::to_string(port);
      Stop();
      return false;
    }
    TListener* raw = listener.get();
    raw->thread = std::thread([raw] {
      raw->server.listen_after_bind();
      raw->finished = true;
    });
    FListeners.push_back(std::move(listener));
  }
  // Ready once every server accepts connections.
  for (const auto& listener : FListeners) {
    while (!listener->server.is_running()) {
      if (listener->finished) {
        error = "cannot serve on " + address + ":" + std::to_string(listener->port);
        Stop();
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return true;
}

void TDeviceServer::Stop() {
  for (const auto& listener : FListeners) {
    // stop() reaches only a server that runs, and may be called once.
    while (!listener->finished && !listener->server.is_running()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!listener->finished) listener->server.stop();
    listener->thread.join();
  }
  FListeners.clear();
}

}  // namespace kvl::sim
